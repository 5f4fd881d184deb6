#pragma once

#include <QtGlobal>
#include <csignal>
#include <sys/resource.h>

// While it lives, no file of this process grows beyond `bytes`: a write past it fails as on a
// full disk (EFBIG instead of ENOSPC, through the same path), also for root.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        m_previousHandler = ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limited { rlim_t(bytes), m_previous.rlim_max };
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        ::signal(SIGXFSZ, m_previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_previous {};
    sighandler_t m_previousHandler = SIG_DFL;
};
