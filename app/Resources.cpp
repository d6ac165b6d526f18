#include "app/Resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void InitKestruneResources() {
    Q_INIT_RESOURCE(resources);
}

namespace kestrune {

void InitResources() {
    static const bool done = [] {
        InitKestruneResources();
        return true;
    }();
    (void)done;
}

}  // namespace kestrune
