#pragma once

// The state of the local incoming-connection service.
enum class SvcStatus { notReady, connecting, ready };
