#pragma once

#include <array>
#include <optional>
#include <type_traits>
#include <utility>

// A module names the positions of its parameters with an enum class of its own. The typed
// accessors (CParamSet::at, ModuleAccess::valueAt) take only such a type, so a number, or an
// int handed on through a helper, a lambda or a table, does not compile. A number that comes
// from outside (an Id, a stored file, the phone) becomes a position only through the
// module's one checked conversion, made with positionFrom.
template <typename T>
inline constexpr bool isParameterPosition = std::is_enum_v<T> && ! std::is_convertible_v<T, int>;

// The number a position has in its set (and as its Id).
template <typename Position>
constexpr int positionNumber (Position position) noexcept
{
    static_assert (isParameterPosition<Position>, "a parameter position is its module's enum class, not a number");
    return static_cast<int> (position);
}

// The position of a set of count values numbered number, or nothing when number is out of range.
template <typename Position, int count>
constexpr std::optional<Position> positionFrom (int number) noexcept
{
    static_assert (isParameterPosition<Position>, "a parameter position is its module's enum class, not a number");
    if (number < 0 || number >= count)
        return std::nullopt;

    return static_cast<Position> (number);
}

// Every position of a set of count values, in order.
template <typename Position, int count>
constexpr std::array<Position, count> allPositions() noexcept
{
    static_assert (isParameterPosition<Position>, "a parameter position is its module's enum class, not a number");
    std::array<Position, count> all {};
    for (int k = 0; k < count; ++k)
        all[(size_t) k] = static_cast<Position> (k);

    return all;
}

// The row of a position in its module's descriptor table (the rows are in position order).
template <typename Row, size_t count, typename Position>
constexpr const Row& rowAt (const std::array<Row, count>& table, Position position) noexcept
{
    static_assert (isParameterPosition<Position>, "a parameter position is its module's enum class, not a number");
    return table[(size_t) positionNumber (position)];
}
