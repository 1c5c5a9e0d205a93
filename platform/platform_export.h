/*
 * Marks symbols as exported when building the platform library, imported elsewhere.
 */
#pragma once

#include <QtGlobal>

#if defined(KESTRUNE_PLATFORM_BUILD)
#define KESTRUNE_PLATFORM_EXPORT Q_DECL_EXPORT
#else
#define KESTRUNE_PLATFORM_EXPORT Q_DECL_IMPORT
#endif
