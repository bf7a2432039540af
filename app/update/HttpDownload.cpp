#include "HttpDownload.h"

#include <curl/curl.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace HttpDownload
{
    namespace
    {
        struct CurlGlobal
        {
            CurlGlobal() { curl_global_init (CURL_GLOBAL_DEFAULT); }
            ~CurlGlobal() { curl_global_cleanup(); }
        };

        void ensureCurl()
        {
            static CurlGlobal global;
        }

        struct Transfer
        {
            const Limits* limits = nullptr;
            const StopQuery* shouldStop = nullptr;
            std::int64_t received = 0;
            bool overCap = false;
            // Exactly one of these receives the body.
            juce::MemoryBlock* memory = nullptr;
            std::FILE* file = nullptr;
            bool writeFailed = false;
        };

        size_t onBody (char* data, size_t size, size_t count, void* context)
        {
            auto& transfer = *static_cast<Transfer*> (context);
            const auto bytes = size * count;

            if (transfer.received + (std::int64_t) bytes > transfer.limits->maxBytes)
            {
                transfer.overCap = true;
                return 0;
            }

            if (transfer.memory != nullptr)
                transfer.memory->append (data, bytes);
            else if (transfer.file != nullptr && std::fwrite (data, 1, bytes, transfer.file) != bytes)
            {
                transfer.writeFailed = true;
                return 0;
            }

            transfer.received += (std::int64_t) bytes;
            return bytes;
        }

        int onProgress (void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
        {
            auto& transfer = *static_cast<Transfer*> (context);
            return transfer.shouldStop != nullptr && *transfer.shouldStop && (*transfer.shouldStop)() ? 1 : 0;
        }

        Result perform (const juce::String& address, Transfer& transfer)
        {
            ensureCurl();
            Result result;
            std::unique_ptr<CURL, void (*) (CURL*)> curl (curl_easy_init(), curl_easy_cleanup);

            if (curl == nullptr)
            {
                result.error = "no HTTP client";
                return result;
            }

            const auto& limits = *transfer.limits;
            auto* handle = curl.get();
            curl_easy_setopt (handle, CURLOPT_URL, address.toRawUTF8());
            curl_easy_setopt (handle, CURLOPT_PROTOCOLS_STR, "http,https");
            curl_easy_setopt (handle, CURLOPT_FOLLOWLOCATION, 0L);
            curl_easy_setopt (handle, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt (handle, CURLOPT_CONNECTTIMEOUT_MS, (long) limits.connectTimeoutMs);
            curl_easy_setopt (handle, CURLOPT_TIMEOUT_MS, (long) limits.deadlineMs);
            curl_easy_setopt (handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt (handle, CURLOPT_LOW_SPEED_TIME, (long) limits.stallSeconds);
            curl_easy_setopt (handle, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t) limits.maxBytes);
            curl_easy_setopt (handle, CURLOPT_WRITEFUNCTION, onBody);
            curl_easy_setopt (handle, CURLOPT_WRITEDATA, &transfer);
            curl_easy_setopt (handle, CURLOPT_XFERINFOFUNCTION, onProgress);
            curl_easy_setopt (handle, CURLOPT_XFERINFODATA, &transfer);
            curl_easy_setopt (handle, CURLOPT_NOPROGRESS, 0L);

            const auto code = curl_easy_perform (handle);
            result.receivedLength = transfer.received;

            curl_off_t announced = -1;
            if (curl_easy_getinfo (handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK)
                result.announcedLength = announced;

            const auto receivedOfAnnounced = "received " + juce::String (result.receivedLength) + " of "
                                             + juce::String (result.announcedLength) + " bytes";

            long status = 0;
            curl_easy_getinfo (handle, CURLINFO_RESPONSE_CODE, &status);

            if (code != CURLE_OK)
                result.error = transfer.overCap ? juce::String ("larger than allowed (" + juce::String (limits.maxBytes) + " bytes)")
                             : code == CURLE_ABORTED_BY_CALLBACK ? juce::String ("stopped")
                             : code == CURLE_PARTIAL_FILE ? receivedOfAnnounced + " (the connection closed early)"
                             : code == CURLE_OPERATION_TIMEDOUT && transfer.received > 0
                                 ? "the server stalled (" + receivedOfAnnounced + "): " + juce::String (curl_easy_strerror (code))
                             : juce::String (curl_easy_strerror (code));
            else if (status != 200)
                result.error = "status " + juce::String (status);
            else if (result.announcedLength <= 0)
                result.error = "no length announced";
            else if (result.announcedLength > limits.maxBytes)
                result.error = "larger than allowed (" + juce::String (result.announcedLength) + " bytes announced, "
                               + juce::String (limits.maxBytes) + " allowed)";
            else if (result.announcedLength < limits.minBytes)
                result.error = "shorter than allowed (" + juce::String (result.announcedLength) + " bytes announced)";
            else if (result.receivedLength != result.announcedLength)
                result.error = receivedOfAnnounced;
            else
                result.ok = true;

            return result;
        }
    }

    Result fetchText (const juce::String& address, const Limits& limits, juce::String& text,
                      const StopQuery& shouldStop)
    {
        juce::MemoryBlock body;
        Transfer transfer;
        transfer.limits = &limits;
        transfer.shouldStop = &shouldStop;
        transfer.memory = &body;

        auto result = perform (address, transfer);
        text = result.ok ? juce::String::fromUTF8 (static_cast<const char*> (body.getData()), (int) body.getSize())
                         : juce::String();
        return result;
    }

    Result fetchFile (const juce::String& address, const juce::File& destination, const Limits& limits,
                      const StopQuery& shouldStop)
    {
        Result result;
        const auto folder = destination.getParentDirectory();

        if (! folder.createDirectory())
        {
            result.error = "cannot create " + folder.getFullPathName();
            return result;
        }

        // Hidden, and unique, so that a partial download is never taken for the archive.
        auto pattern = folder.getChildFile ("." + destination.getFileName() + ".part-XXXXXX").getFullPathName();
        juce::HeapBlock<char> path (pattern.getNumBytesAsUTF8() + 1, true);
        pattern.copyToUTF8 (path.get(), pattern.getNumBytesAsUTF8() + 1);
        const auto fd = ::mkstemp (path.get());

        if (fd < 0)
        {
            result.error = "cannot write in " + folder.getFullPathName();
            return result;
        }

        const juce::File temporary (juce::String::fromUTF8 (path.get()));
        ::fchmod (fd, 0644);
        auto* file = ::fdopen (fd, "wb");

        if (file == nullptr)
        {
            ::close (fd);
            temporary.deleteFile();
            result.error = "cannot write in " + folder.getFullPathName();
            return result;
        }

        Transfer transfer;
        transfer.limits = &limits;
        transfer.shouldStop = &shouldStop;
        transfer.file = file;
        result = perform (address, transfer);

        const bool flushed = std::fflush (file) == 0 && ::fsync (::fileno (file)) == 0;
        const bool closed = std::fclose (file) == 0;

        if (result.ok && (transfer.writeFailed || ! flushed || ! closed))
        {
            result.ok = false;
            result.error = "cannot write " + destination.getFullPathName();
        }

        if (result.ok && ::rename (temporary.getFullPathName().toRawUTF8(), destination.getFullPathName().toRawUTF8()) != 0)
        {
            result.ok = false;
            result.error = "cannot rename into " + destination.getFullPathName();
        }

        if (! result.ok)
            temporary.deleteFile();

        return result;
    }
}
