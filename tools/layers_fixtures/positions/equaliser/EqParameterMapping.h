// The naming header: the one place the numbers live.
namespace EqParam
{
    inline constexpr int bypass = 22;
    constexpr bool isBandParameter (int id) { return id >= 1 && id <= 20; }
    constexpr int fieldOf (int id) { return (id - 1) % 5; }
}
