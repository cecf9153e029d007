// The heights a line's text needs at the data column's width. Names, departments and event
// names come back all day: each is laid out once, on a hidden twin of the line.
#pragma once

#include <QHash>
#include <QString>
#include <utility>

class QLabel;
class QWidget;

class LineMeasure {
public:
    // The twin is a hidden child of `parent`.
    explicit LineMeasure(QWidget* parent);

    struct Heights {
        int needed = 0; // what the text needs at the width
        int least = 0;  // what the line would shrink to, were it free
    };
    Heights measure(const QLabel& line, int width);
    // The fonts or the style may have changed.
    void clear() { measured_.clear(); }

private:
    QLabel* twin_ = nullptr;
    QHash<std::pair<const QWidget*, QString>, Heights> measured_;
    int width_ = -1;
    static constexpr qsizetype MaxMeasured = 4096;
};
