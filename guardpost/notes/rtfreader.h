// Shows the cardholders' notes: RTF as Windows' rich edit control writes it, or plain text.
#pragma once

#include <QByteArray>
#include <QString>

class QTextDocument;

namespace rtf {

// Only this much of a memo or an RTF text decides what is shown.
constexpr qsizetype MaxInput = 512 * 1024;

bool looksLikeRtf(const QByteArray& data);

// Fills the document from RTF: groups, paragraphs, bold/italic/underline, font size,
// colour table, \'hh in the document's code page, \uN; skipped destinations, embedded
// objects and pictures are not shown. Never throws; malformed input shows what it can.
// Bounded whatever the input: half a megabyte of it is read, 16 K characters of text are
// laid out in at most 256 runs of one format, words longer than 64 characters get invisible
// break opportunities, and a new paragraph with cutMark() shows that the rest is left out.
void render(const QByteArray& data, QTextDocument& into);

QString cutMark();

// The notes field as stored: RTF when it looks like RTF, plain text otherwise; as bounded as
// render().
void showNotes(const QString& memo, QTextDocument& into);

} // namespace rtf
