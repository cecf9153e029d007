// Shows the cardholders' notes: RTF as Windows' rich edit control writes it, or plain text.
#pragma once

#include <QByteArray>
#include <QString>

class QTextDocument;

namespace rtf {

bool looksLikeRtf(const QByteArray& data);

// Fills the document from RTF: groups, paragraphs, bold/italic/underline, font size,
// colour table, \'hh in the document's code page, \uN; skipped destinations, embedded
// objects and pictures are not shown. Never throws; malformed input shows what it can.
void render(const QByteArray& data, QTextDocument& into);

// The notes field as stored: RTF when it looks like RTF, plain text otherwise.
void showNotes(const QString& memo, QTextDocument& into);

} // namespace rtf
