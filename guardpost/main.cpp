#include "Event.h"
#include "apperror.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    setApplicationTitle(QStringLiteral("Пост охраны"));
    TFormEvent window;
    window.show();
    return app.exec();
}
