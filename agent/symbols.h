// Entry points of a library opened at run time with dlopen.
#pragma once

#include <QString>

#include <dlfcn.h>

namespace horavox::agent {

// Looks name up in handle into to; the first name not found goes to *missing.
template<typename F> void resolveSymbol(void *handle, const char *name, F &to, QString *missing)
{
    to = reinterpret_cast<F>(dlsym(handle, name));
    if (!to && missing->isEmpty())
        *missing = QString::fromLatin1(name);
}

} // namespace horavox::agent
