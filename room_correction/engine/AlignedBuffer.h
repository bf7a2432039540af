// Zeroed, 64-byte aligned float storage: FFTW plans are made and run on buffers of one alignment.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace dap
{

// Owns one block from aligned_alloc, which the unique_ptr hands back to std::free and which also
// makes the buffer move-only.
class AlignedBuffer
{
public:
    AlignedBuffer() = default;
    explicit AlignedBuffer (size_t count) { resize (count); }

    void resize (size_t count)
    {
        // Rounds up to whole 64-byte units, as the size should be a multiple of the alignment: 10
        // floats are 40 bytes and take 64.
        const size_t bytes = ((count * sizeof (float) + 63) / 64) * 64;
        void* p = bytes == 0 ? nullptr : std::aligned_alloc (64, bytes);
        if (bytes != 0 && p == nullptr)
            throw std::bad_alloc();
        if (p != nullptr)
            std::memset (p, 0, bytes);
        // The old block goes only here, so a failed allocation leaves the buffer unchanged.
        data_.reset (static_cast<float*> (p));
        size_ = count;
    }

    float* data() const { return data_.get(); }
    size_t size() const { return size_; }
    float& operator[] (size_t i) const { return data_.get()[i]; }

private:
    struct Free { void operator() (float* p) const { std::free (p); } };
    std::unique_ptr<float, Free> data_;
    size_t size_ = 0;
};

} // namespace dap
