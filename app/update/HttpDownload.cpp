/*
 * Both fetches run one blocking GET through perform and differ only in the sink they put into a
 * Transfer: a memory block or an open file. While curl runs, it calls onBody and onProgress with
 * that Transfer; there the size cap and the stop query take effect. perform then turns curl's
 * code, the HTTP status and the two lengths into a Result. fetchFile wraps this in file steps
 * whose order matters: create a temporary file, transfer, flush, close, and rename only if all of
 * that succeeded.
 */
#include "HttpDownload.h"

#include <curl/curl.h>

#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace HttpDownload
{
    namespace
    {
        // libcurl is opened at the first transfer, not linked: with the TLS, HTTP/2, LDAP and
        // Kerberos libraries it brings, loading it cost every start about 15 ms (three times
        // that beside busy threads), for a check that runs later on a thread of its own.
        class Curl
        {
        public:
            // The static is built by the first caller, and other threads arriving meanwhile wait
            // for it. A failed load is kept too: later transfers get the same error without a new
            // attempt.
            static const Curl& get()
            {
                static const Curl curl;
                return curl;
            }

            bool isLoaded() const { return library != nullptr; }
            const juce::String& loadError() const { return error; }

            decltype (&curl_easy_init) easyInit = nullptr;
            decltype (&curl_easy_cleanup) easyCleanup = nullptr;
            decltype (&curl_easy_setopt) easySetopt = nullptr;
            decltype (&curl_easy_perform) easyPerform = nullptr;
            decltype (&curl_easy_getinfo) easyGetinfo = nullptr;
            decltype (&curl_easy_strerror) easyStrerror = nullptr;

        private:
            // Ends either with library set, all functions resolved and curl initialised, or with
            // library null and error filled. Callers check isLoaded() before they use a function
            // pointer.
            Curl()
            {
                // RTLD_NOW binds every symbol here, so an unusable library fails now and not in
                // the middle of a transfer. RTLD_LOCAL keeps its symbols from serving libraries
                // loaded later.
                library = ::dlopen ("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);

                if (library == nullptr)
                {
                    error = juce::String::fromUTF8 (::dlerror());
                    return;
                }

                // The chain stops at the first missing symbol, so error names that one.
                const bool found = resolve (globalInit, "curl_global_init") && resolve (globalCleanup, "curl_global_cleanup")
                                   && resolve (easyInit, "curl_easy_init") && resolve (easyCleanup, "curl_easy_cleanup")
                                   && resolve (easySetopt, "curl_easy_setopt") && resolve (easyPerform, "curl_easy_perform")
                                   && resolve (easyGetinfo, "curl_easy_getinfo") && resolve (easyStrerror, "curl_easy_strerror");

                if (! found || globalInit (CURL_GLOBAL_DEFAULT) != CURLE_OK)
                {
                    error = found ? juce::String ("libcurl did not start") : error;
                    ::dlclose (library);
                    // Null is what isLoaded() and the destructor go by, so curl_global_cleanup
                    // does not run after a failed start.
                    library = nullptr;
                }
            }

            ~Curl()
            {
                // The library stays mapped to the end of the process: a transfer thread the
                // process did not join may still be in it.
                if (library != nullptr)
                    globalCleanup();
            }

            // Function is deduced from the member passed in, whose type comes from curl's own
            // header, so the cast cannot drift from the declared signature.
            template <typename Function>
            bool resolve (Function& function, const char* name)
            {
                function = reinterpret_cast<Function> (::dlsym (library, name));

                if (function == nullptr)
                    error = "libcurl.so.4 has no " + juce::String (name);

                return function != nullptr;
            }

            void* library = nullptr;
            juce::String error;
            decltype (&curl_global_init) globalInit = nullptr;
            decltype (&curl_global_cleanup) globalCleanup = nullptr;
        };

        // What perform and the two curl callbacks share for one transfer. It lives on the stack of
        // the fetch function, which outlasts the blocking call; limits must be set before perform.
        struct Transfer
        {
            const Limits* limits = nullptr;
            const StopQuery* shouldStop = nullptr;
            // Counts only bytes the sink has taken; a refused chunk is left out.
            std::int64_t received = 0;
            // Curl reports a refused chunk as a plain write error; this lets perform name the cap
            // as the cause.
            bool overCap = false;
            // Exactly one of these receives the body.
            juce::MemoryBlock* memory = nullptr;
            std::FILE* file = nullptr;
            bool writeFailed = false;
        };

        // Curl's write callback. It must return the number of bytes it was given; the 0 returned
        // on refusal makes curl end the transfer with an error.
        size_t onBody (char* data, size_t size, size_t count, void* context)
        {
            auto& transfer = *static_cast<Transfer*> (context);
            const auto bytes = size * count;

            // Tested before storing, so the sink does not grow past maxBytes even if the server
            // sends more than it announced. With a cap of 65536 and 60000 received, a chunk of
            // 8000 would make 68000 and is refused whole; a chunk of 5536 fits exactly and passes.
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

        // Runs on the transferring thread, so a query that reads a flag set elsewhere needs an
        // atomic one. Returning 1 makes curl stop with CURLE_ABORTED_BY_CALLBACK. An empty query
        // counts as "go on"; calling it would throw.
        int onProgress (void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
        {
            auto& transfer = *static_cast<Transfer*> (context);
            return transfer.shouldStop != nullptr && *transfer.shouldStop && (*transfer.shouldStop)() ? 1 : 0;
        }

        Result perform (const juce::String& address, Transfer& transfer)
        {
            Result result;
            const auto& api = Curl::get();

            if (! api.isLoaded())
            {
                result.error = "no HTTP client (" + api.loadError() + ")";
                return result;
            }

            // The deleter releases the handle on every return below.
            std::unique_ptr<CURL, void (*) (CURL*)> curl (api.easyInit(), api.easyCleanup);

            if (curl == nullptr)
            {
                result.error = "no HTTP client";
                return result;
            }

            const auto& limits = *transfer.limits;
            auto* handle = curl.get();
            api.easySetopt (handle, CURLOPT_URL, address.toRawUTF8());
            api.easySetopt (handle, CURLOPT_PROTOCOLS_STR, "http,https");
            // A redirect therefore arrives as its own status, such as 302, and is refused below as
            // not 200.
            api.easySetopt (handle, CURLOPT_FOLLOWLOCATION, 0L);
            // Keeps curl from using signals for its time-outs, which belong to the whole process
            // and do not suit a transfer on a thread of its own.
            api.easySetopt (handle, CURLOPT_NOSIGNAL, 1L);
            // Numeric options pass through variable arguments and curl reads them as long, so the
            // casts are needed; a bare int would have the wrong type.
            api.easySetopt (handle, CURLOPT_CONNECTTIMEOUT_MS, (long) limits.connectTimeoutMs);
            api.easySetopt (handle, CURLOPT_TIMEOUT_MS, (long) limits.deadlineMs);
            api.easySetopt (handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
            api.easySetopt (handle, CURLOPT_LOW_SPEED_TIME, (long) limits.stallSeconds);
            // Lets curl give up on an announced length over the cap before the body is read;
            // onBody enforces the cap on what really arrives.
            api.easySetopt (handle, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t) limits.maxBytes);
            api.easySetopt (handle, CURLOPT_WRITEFUNCTION, onBody);
            api.easySetopt (handle, CURLOPT_WRITEDATA, &transfer);
            api.easySetopt (handle, CURLOPT_XFERINFOFUNCTION, onProgress);
            api.easySetopt (handle, CURLOPT_XFERINFODATA, &transfer);
            // Curl leaves the progress callback off by default; without this line the stop query
            // would not be asked.
            api.easySetopt (handle, CURLOPT_NOPROGRESS, 0L);

            // Blocks until the transfer ends; both callbacks run inside this call.
            const auto code = api.easyPerform (handle);
            result.receivedLength = transfer.received;

            // Stays -1 when the server sent no length, as with a chunked response.
            curl_off_t announced = -1;
            if (api.easyGetinfo (handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK)
                result.announcedLength = announced;

            const auto receivedOfAnnounced = "received " + juce::String (result.receivedLength) + " of "
                                             + juce::String (result.announcedLength) + " bytes";

            long status = 0;
            api.easyGetinfo (handle, CURLINFO_RESPONSE_CODE, &status);

            // The order decides the message: the cap comes first because curl knows it only as a
            // write error, and a time-out is called a stall only once data has arrived. A clean
            // end is not enough for ok: the status must be 200 and the announced length within the
            // limits and equal to what was received. That last test counts bytes as sent, so
            // turning on content decoding in curl would break it.
            if (code != CURLE_OK)
                result.error = transfer.overCap ? juce::String ("larger than allowed (" + juce::String (limits.maxBytes) + " bytes)")
                             : code == CURLE_ABORTED_BY_CALLBACK ? juce::String ("stopped")
                             : code == CURLE_PARTIAL_FILE ? receivedOfAnnounced + " (the connection closed early)"
                             : code == CURLE_OPERATION_TIMEDOUT && transfer.received > 0
                                 ? "the server stalled (" + receivedOfAnnounced + "): " + juce::String (api.easyStrerror (code))
                             : juce::String (api.easyStrerror (code));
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
        // Holds the whole body in memory, at most maxBytes of it.
        juce::MemoryBlock body;
        Transfer transfer;
        transfer.limits = &limits;
        transfer.shouldStop = &shouldStop;
        transfer.memory = &body;

        auto result = perform (address, transfer);
        // On failure the text is emptied, so no part of a body reaches the caller.
        text = result.ok ? juce::String::fromUTF8 (static_cast<const char*> (body.getData()), (int) body.getSize())
                         : juce::String();
        return result;
    }

    Result fetchFile (const juce::String& address, const juce::File& destination, const Limits& limits,
                      const StopQuery& shouldStop)
    {
        Result result;
        const auto folder = destination.getParentDirectory();

        // Also succeeds when the folder already exists.
        if (! folder.createDirectory())
        {
            result.error = "cannot create " + folder.getFullPathName();
            return result;
        }

        // Hidden, and unique, so that a partial download is never taken for the archive.
        auto pattern = folder.getChildFile ("." + destination.getFileName() + ".part-XXXXXX").getFullPathName();
        // mkstemp writes the chosen name over the six X characters, so it needs a writable copy
        // with room for the closing zero.
        juce::HeapBlock<char> path (pattern.getNumBytesAsUTF8() + 1, true);
        pattern.copyToUTF8 (path.get(), pattern.getNumBytesAsUTF8() + 1);
        const auto fd = ::mkstemp (path.get());

        if (fd < 0)
        {
            result.error = "cannot write in " + folder.getFullPathName();
            return result;
        }

        // The name can be read only now that mkstemp has filled it in. mkstemp also creates the
        // file for its owner alone; the mode set next lets other users read it.
        const juce::File temporary (juce::String::fromUTF8 (path.get()));
        ::fchmod (fd, 0644);
        // From here the stream owns the descriptor and fclose closes both; only when fdopen fails
        // must the descriptor be closed by hand.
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

        // Flushes stdio's buffer to the system, then the system's to the disk, before the rename,
        // so that the final name does not come to stand for data still unwritten. The close is a
        // separate statement because it must happen even when flushing failed.
        const bool flushed = std::fflush (file) == 0 && ::fsync (::fileno (file)) == 0;
        const bool closed = std::fclose (file) == 0;

        // Only a transfer that was fine so far gets this error; an earlier cause is kept.
        if (result.ok && (transfer.writeFailed || ! flushed || ! closed))
        {
            result.ok = false;
            result.error = "cannot write " + destination.getFullPathName();
        }

        // Both names are in one folder, so the rename stays on one file system and swaps the file
        // in a single step.
        if (result.ok && ::rename (temporary.getFullPathName().toRawUTF8(), destination.getFullPathName().toRawUTF8()) != 0)
        {
            result.ok = false;
            result.error = "cannot rename into " + destination.getFullPathName();
        }

        // After a successful rename the temporary name no longer exists, so only failures have
        // something to remove.
        if (! result.ok)
            temporary.deleteFile();

        return result;
    }
}
