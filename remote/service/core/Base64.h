#pragma once

#include <cstddef>
#include <string>

namespace velmor::remote
{
// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks).
std::string base64Encode (const void* data, size_t size);
} // namespace velmor::remote
