// The loader's entry point and the two steps it cannot take in C++: a system call, and handing the
// process over to the program it unpacked.

    .text

// The kernel starts here with the stack pointer at argc, followed by the arguments, the environment
// and the auxiliary vector. LoaderMain gets that address and never returns.
    .globl _start
    .type _start, @function
_start:
    xor %ebp, %ebp
    mov %rsp, %rdi
    and $-16, %rsp
    call LoaderMain
    hlt

// long SystemCall(long number, long a1, long a2, long a3, long a4, long a5, long a6): the kernel's
// result, a negative error number on failure.
    .globl SystemCall
    .type SystemCall, @function
SystemCall:
    mov %rdi, %rax
    mov %rsi, %rdi
    mov %rdx, %rsi
    mov %rcx, %rdx
    mov %r8, %r10
    mov %r9, %r8
    mov 8(%rsp), %r9
    syscall
    ret

// void StartProgram(entry, stack): starts the program as the kernel would have started it, with the
// stack pointer back at argc and the registers clear; rdx = 0 says there is no exit routine to
// register.
    .globl StartProgram
    .type StartProgram, @function
StartProgram:
    mov %rsi, %rsp
    xor %eax, %eax
    xor %ebx, %ebx
    xor %ecx, %ecx
    xor %edx, %edx
    xor %esi, %esi
    xor %ebp, %ebp
    xor %r8d, %r8d
    xor %r9d, %r9d
    xor %r10d, %r10d
    xor %r11d, %r11d
    jmp *%rdi

    .section .note.GNU-stack,"",@progbits
