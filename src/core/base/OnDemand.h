// Libraries on demand: forwarding definitions of a library's functions, each calling the
// library's own function once the library is open, so that a program linked with --as-needed
// does not load the library (and the libraries below it) at start, only when it first calls one
// of its functions (GdalLoader.cpp).
//
// A library is opened by its soname with RTLD_GLOBAL, as the dynamic linker would have loaded
// it, on the first call of any of its functions. Each function is looked up in that library
// (dlsym on its handle, so never the forwarding definition itself) once, on its first call.
// Without the library every function returns the failure result its forwarder names.

#ifndef VARDEL_ONDEMAND_H
#define VARDEL_ONDEMAND_H

#include <dlfcn.h>

/// Defines `static void *lookup(const char *name)`: `name` in the library `soname`, which is
/// opened on the first call and kept open for the life of the process; null without the library
/// or without the name. Safe to call from several threads at once (the library is opened in the
/// initialisation of a function-local static).
#define VARDEL_ON_DEMAND_LIBRARY(lookup, soname)                                                   \
  static void *lookup(const char *name) {                                                          \
    static void *const library = dlopen(soname, RTLD_NOW | RTLD_GLOBAL);                           \
    return library ? dlsym(library, name) : nullptr;                                               \
  }

/// Defines `name` (declared by the library's header) with the return type `ret`, the parameter
/// list `params` and the argument list `args`, forwarding to the library's own `name` found by
/// `lookup` (a function from a name to the symbol, as VARDEL_ON_DEMAND_LIBRARY defines); `fallback`
/// is returned without the library.
#define VARDEL_ON_DEMAND(lookup, ret, name, params, args, fallback)                                \
  extern "C" ret name params {                                                                     \
    static const auto real = reinterpret_cast<decltype(&name)>(lookup(#name));                     \
    if (!real)                                                                                     \
      return fallback;                                                                             \
    return real args;                                                                              \
  }

#endif
