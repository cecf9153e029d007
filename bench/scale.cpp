#include "scale.h"

namespace bench {

QList<Row> ScaleRun::run() {
    return {};
}

int postChild(const Settings&, const QStringList&) {
    return 1;
}

} // namespace bench
