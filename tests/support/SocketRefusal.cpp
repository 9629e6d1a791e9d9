/*
 * Installs a seccomp filter that makes socket() fail with EMFILE for one socket type, while every
 * other system call passes. CanRefuseSockets tries the filter in a forked child, because a filter
 * cannot be removed once set.
 */
#include "SocketRefusal.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "Endian.h"

namespace {

#if defined(__x86_64__)
const uint32_t NativeArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__i386__)
const uint32_t NativeArchitecture = AUDIT_ARCH_I386;
#elif defined(__aarch64__)
const uint32_t NativeArchitecture = AUDIT_ARCH_AARCH64;
#elif defined(__arm__)
const uint32_t NativeArchitecture = AUDIT_ARCH_ARM;
#else
// Zero marks an unknown architecture, on which RefuseSockets returns false.
const uint32_t NativeArchitecture = 0;
#endif

}  // namespace

bool RefuseSockets(int type) {
    // The filter reads the low word of the type argument, which comes first
    // only on little-endian hosts.
    if (NativeArchitecture == 0 || HostEndianness().isBig()) return false;
    // Calls from a foreign architecture, and calls other than socket, are allowed. A socket call
    // whose type argument equals type exactly gets EMFILE, so a type with flags such as
    // SOCK_NONBLOCK or'ed in passes.
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, NativeArchitecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(type), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EMFILE),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter = {static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    // no_new_privs must be set before an unprivileged process can install a filter.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

bool CanRefuseSockets() {
    const pid_t child = fork();
    if (child < 0) return false;
    // The child exits 0 only if the filter went in and a UDP socket was then refused.
    if (child == 0) _exit(RefuseSockets(SOCK_DGRAM) && socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP) < 0 ? 0 : 1);
    int status = 1;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
