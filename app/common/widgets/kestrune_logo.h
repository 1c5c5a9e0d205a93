#pragma once

// The logo, 600 x 150 as Base64 text of a PNG file (support edition only).
extern const char kestruneLogoBase64[];
