#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

// While it lives, this process (even as root) is refused files whose permission bits do not
// let it in, as an ordinary user would be: CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH leave the
// effective set and come back from the permitted set at the end. The test suite runs as root,
// so this is how a test reaches the program's real "permission denied" paths.
class WithoutFileAccessOverride {
public:
    WithoutFileAccessOverride() { m_active = change(false); }
    ~WithoutFileAccessOverride()
    {
        if (m_active)
            change(true);
    }
    WithoutFileAccessOverride(const WithoutFileAccessOverride &) = delete;
    WithoutFileAccessOverride &operator=(const WithoutFileAccessOverride &) = delete;

    // False when the capabilities could not be dropped (then the test cannot show a refusal).
    bool isActive() const { return m_active; }

private:
    static bool change(bool restore)
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
        if (syscall(SYS_capget, &header, data) != 0)
            return false;
        const unsigned bits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
        if (restore)
            data[0].effective |= data[0].permitted & bits;
        else
            data[0].effective &= ~bits;
        return syscall(SYS_capset, &header, data) == 0;
    }

    bool m_active = false;
};
