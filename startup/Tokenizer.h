#pragma once

// The six white-space characters: space and 0x09 to 0x0D. Bytes from 0x80 up
// are ordinary characters, whatever the locale says.
bool IsWhiteSpace(char c);

// Reads one token starting at p into out (room for the rest of the text plus a
// NUL) and returns the position of the character that ended it, which is not
// consumed. Quotation marks group text and are dropped; two of them in a row
// inside quotes give one. Unquoted white space ends a token; in an option token
// an unquoted '/' or '-' ends it too.
const char* ReadToken(const char* p, bool optionToken, char* out);
