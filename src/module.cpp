#include <Python.h>

static PyModuleDef qv_module = {PyModuleDef_HEAD_INIT, "quorvel", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr};

PyMODINIT_FUNC PyInit_quorvel(void) { return PyModule_Create2(&qv_module, 3); }
