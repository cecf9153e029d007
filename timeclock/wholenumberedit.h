// The time clock's boxes for the server's port and the checkpoint code.
#pragma once

#include <QLineEdit>
#include <optional>

// A box for a whole number: takes only digits, "+" and "-". Text that is empty or not a
// number counts as the lower limit. With limits (minimum < maximum) the value is kept within
// them, and the text is corrected to the nearest limit when the box is left.
class WholeNumberEdit : public QLineEdit {
    Q_OBJECT
public:
    WholeNumberEdit(int minimum, int maximum, int value, QWidget* parent = nullptr);

    bool hasLimits() const { return minimum_ < maximum_; }
    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
    int value() const;
    void setValue(int value);
    // What the text stands for, unless it is not a whole number that fits an int.
    std::optional<int> typedNumber() const;
    int bounded(int value) const;

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    int minimum_;
    int maximum_;
};
