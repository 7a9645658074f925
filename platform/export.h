#pragma once

// Everything is built with hidden visibility; what a shared library offers to the
// server, the plug-ins and the tests is marked with QUILLAN_API.
#define QUILLAN_API __attribute__((visibility("default")))
