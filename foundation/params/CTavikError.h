#pragma once

// The status that the parameter model's operations return.
class CTavikError
{
public:
    enum Code
    {
        success = 0,
        notAParameterSet = 3   // the text is not a readable parameter set or parameter value
    };

    CTavikError() = default;
    explicit CTavikError (int c) : code (c) {}
    virtual ~CTavikError() = default;

    bool ok() const noexcept { return code == success; }

    int code = success;
};
