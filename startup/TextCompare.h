#pragma once

// Whole texts equal when the case of ASCII letters is ignored (locale-independent):
// how option keys, and the service's "FALSE", are compared.
bool SameTextIgnoringCase(const char* text, const char* other);
