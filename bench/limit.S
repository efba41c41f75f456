// The physical limit: a process with no C library at all.  Its _start
// writes the table, whose bytes the assembler takes from TABLE_FILE, with
// one write system call, and ends the process with exit_group: status 0
// if the write took the whole table, 1 otherwise.  Nothing runs before
// _start, and the kernel maps nothing but the file.

        .section .rodata
table:
        .incbin TABLE_FILE
table_end:
        .equ table_size, table_end - table

        .text
        .globl _start
        .type _start, %function
_start:
#if defined(__x86_64__)
        mov $1, %eax                    // write(1, table, table_size)
        mov $1, %edi
        lea table(%rip), %rsi
        mov $table_size, %edx
        syscall
        xor %edi, %edi
        cmp $table_size, %rax
        setne %dil
        mov $231, %eax                  // exit_group(status)
        syscall
#elif defined(__aarch64__)
        mov x0, #1                      // write(1, table, table_size)
        adrp x1, table
        add x1, x1, :lo12:table
        mov x2, #table_size
        mov x8, #64
        svc #0
        cmp x0, x2                      // the kernel keeps x2
        cset x0, ne
        mov x8, #94                     // exit_group(status)
        svc #0
#else
#error "the physical limit is written for x86-64 and aarch64 only"
#endif
        .size _start, . - _start

        .section .note.GNU-stack, "", %progbits
