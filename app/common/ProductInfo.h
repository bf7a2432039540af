#pragma once

// The application's name and version as the user sees them.
namespace ProductInfo
{
    inline constexpr const char* applicationName = "Velmor Lumo+";
    inline constexpr const char* applicationVersion = "2.3.2293";
}
