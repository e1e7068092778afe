// resources_module.cpp - the code of a DLL that exists for its resources:
// none.
