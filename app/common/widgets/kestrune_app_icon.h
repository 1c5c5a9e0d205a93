#pragma once

// The application icon, 1261 x 1247 as Base64 text of a PNG file (support edition only).
extern const char kestruneAppIconBase64[];
