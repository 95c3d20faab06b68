// WebView2.h includes the event token header by its Windows SDK spelling;
// mingw-w64 ships it in lower case, and the cross build runs on a file
// system that tells the two apart.
#pragma once
#include <eventtoken.h>
