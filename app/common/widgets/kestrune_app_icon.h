#pragma once

// The application icon, 1261 x 1247 as Base64 text of a PNG file (support edition only).
extern const char kestruneAppIconBase64[];

struct FittedAppIcon {
    int size;
    const char* base64; // a PNG file of size x size
};
// The icon scaled to the sizes the windows show when they open.
extern const FittedAppIcon kestruneFittedAppIcons[2];
