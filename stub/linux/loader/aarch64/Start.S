// The loader's entry point and the steps it cannot take in C++ on 64-bit ARM: a system call, making
// freshly written code visible to instruction fetch, and handing the process over to the program it
// unpacked.

    .text

// The kernel starts here with the stack pointer at argc (16-byte aligned), followed by the
// arguments, the environment and the auxiliary vector. LoaderMain gets that address and never
// returns.
    .globl _start
    .type _start, %function
_start:
    mov x29, #0
    mov x30, #0
    mov x0, sp
    bl LoaderMain
    brk #0

// long SystemCall(long number, long a1, long a2, long a3, long a4, long a5, long a6): the kernel's
// result, a negative error number on failure.
    .globl SystemCall
    .type SystemCall, %function
SystemCall:
    mov x8, x0
    mov x0, x1
    mov x1, x2
    mov x2, x3
    mov x3, x4
    mov x4, x5
    mov x5, x6
    svc #0
    ret

// void SyncInstructions(start, end): the processor fetches instructions through a cache of its own
// that does not see data writes. Cleans [start, end) from the data cache to where instruction fetch
// reads, then drops the range from the instruction cache, line by line at the sizes CTR_EL0 gives
// (4 << DminLine and 4 << IminLine bytes). The kernel lets user programs do both.
    .globl SyncInstructions
    .type SyncInstructions, %function
SyncInstructions:
    mrs x3, ctr_el0
    mov x5, #4
    ubfx x4, x3, #16, #4
    lsl x4, x5, x4
    sub x6, x4, #1
    bic x2, x0, x6
1:  cmp x2, x1
    b.hs 2f
    dc cvau, x2
    add x2, x2, x4
    b 1b
2:  dsb ish
    and x4, x3, #15
    lsl x4, x5, x4
    sub x6, x4, #1
    bic x2, x0, x6
3:  cmp x2, x1
    b.hs 4f
    ic ivau, x2
    add x2, x2, x4
    b 3b
4:  dsb ish
    isb
    ret

// void StartProgram(entry, stack): starts the program as the kernel would have started it, with the
// stack pointer back at argc and the registers clear; x0 = 0 says there is no exit routine to
// register.
    .globl StartProgram
    .type StartProgram, %function
StartProgram:
    mov sp, x1
    mov x16, x0
    mov x0, #0
    mov x1, #0
    mov x2, #0
    mov x3, #0
    mov x4, #0
    mov x5, #0
    mov x6, #0
    mov x7, #0
    mov x8, #0
    mov x9, #0
    mov x10, #0
    mov x11, #0
    mov x12, #0
    mov x13, #0
    mov x14, #0
    mov x15, #0
    mov x17, #0
    mov x29, #0
    mov x30, #0
    br x16

    .section .note.GNU-stack,"",%progbits
