// Calls made with only the rights that the files' modes give: run as root,
// a test that takes the search right of a folder away would otherwise find
// the files in it all the same.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <thread>

namespace TestSupport
{
// Calls the function on a thread of its own that is without the rights to
// read, write and search past the modes (CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH), as any user but root is. They leave the permitted
// set too, which access() takes for root's rights. Rights belong to a thread
// on Linux, and the raw system call sets them for the calling thread alone:
// the rest of the test program keeps its own. False, without calling, when
// the rights cannot be given up.
inline bool callWithRightsByMode (const std::function<void()>& call)
{
    bool called = false;
    std::thread worker ([&] {
        __user_cap_header_struct header{ _LINUX_CAPABILITY_VERSION_3, 0 };
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
        if (syscall (SYS_capget, &header, data) != 0)
            return;
        for (const int right : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH })
        {
            auto& word = data[CAP_TO_INDEX (right)];
            word.effective &= ~CAP_TO_MASK (right);
            word.permitted &= ~CAP_TO_MASK (right);
            word.inheritable &= ~CAP_TO_MASK (right);
        }
        if (syscall (SYS_capset, &header, data) != 0)
            return;
        called = true;
        call();
    });
    worker.join();
    return called;
}
} // namespace TestSupport
