#pragma once

// A core names its parameters itself.
class TavikCore
{
public:
    enum Parameter { gainParameter = 0, bypassParameter = 3 };
    void setParameter (int index, const float* value) { (void) index; (void) value; }
    void reset();
};
