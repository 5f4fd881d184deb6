#include "diagnostics/PrivateLibrary.h"

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace PrivateLibrary {

QByteArray pathBeside(const void* anchor, const char* fileName)
{
    Dl_info info {};
    if (dladdr(anchor, &info) == 0 || !info.dli_fname)
        return QByteArray(fileName);
    const QString folder = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    return QFile::encodeName(folder + u'/' + QString::fromLocal8Bit(fileName));
}

Opened open(const QByteArray& path)
{
    Opened library;
    library.handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library.handle)
        library.error = QString::fromLocal8Bit(dlerror());
    return library;
}

void* symbol(const Opened& library, const char* name, QString* error)
{
    if (!library.handle) {
        if (error)
            *error = library.error;
        return nullptr;
    }
    dlerror();
    void* address = dlsym(library.handle, name);
    if (!address && error)
        *error = QString::fromLocal8Bit(dlerror());
    return address;
}
}
