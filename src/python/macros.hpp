// Small helpers for method tables.
#pragma once
#include <Python.h>

// A fast-call (vectorcall) function as a PyCFunction for PyMethodDef.
#define QV_FASTCALL(fn) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(fn))
#define QV_FAST_FLAGS (METH_FASTCALL | METH_KEYWORDS)
