# Writes an x86-64 assembly file that stands in for every function a shared library exports, so
# that a program can link against it without naming the library: each function jumps through a
# slot of a table; an empty slot goes to ${PREFIX}_bind with the function's index in %r11, which
# saves every argument register (%al counts the vector registers of a variadic call), asks
# ${PREFIX}_resolve(index) for the address, and jumps there with the arguments as they came.
# The functions are hidden: the program never exports them, so the library, once loaded, keeps
# binding its own calls to itself. Data the library exports cannot be reached this way: a program
# that uses some fails to link, but for the C++ objects named in DATA (type descriptions and
# virtual tables), of which the file holds copies: made of the same words, each naming what the
# library's own names, the library's functions among them through their stubs. The C++ runtime
# tells types apart by their names, so a copy stands for the library's type wherever the program
# catches, casts or derives from it.
#
#   cmake -DNM=nm -DLIBRARY=libfoo.so.1 -DPREFIX=qv_foo -DOUTPUT=stub.S -P LazyStub.cmake
#
# Optional: -DSONAME=libfoo.so.1 makes ${PREFIX}_resolve too, which opens the library by that
# name on the first call (qv_lazy_resolve); -DSTRONG_ONLY=ON leaves out the weak functions (a C++
# library's template and inline code, of which the program has copies of its own); -DDATA=a;b
# with -DREADELF=readelf copies those objects.

cmake_policy(SET CMP0057 NEW) # if(IN_LIST)
foreach(variable NM LIBRARY PREFIX OUTPUT)
    if(NOT ${variable})
        message(FATAL_ERROR "LazyStub.cmake needs -D${variable}=")
    endif()
endforeach()

execute_process(COMMAND ${NM} -D -S --defined-only ${LIBRARY}
    OUTPUT_VARIABLE listing RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} could not list ${LIBRARY}: ${errors}")
endif()

if(STRONG_ONLY)
    set(kinds "T")
else()
    set(kinds "TW")
endif()
set(listing "\n${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(names "")
set(weak "")
foreach(line IN LISTS lines)
    # Only code; a versioned name (foo@@VERS) is bound by its plain name.
    if(line MATCHES "^[0-9a-fA-F]+ ([0-9a-fA-F]+ )?([TW]) ([A-Za-z_][A-Za-z0-9_]*)(@.*)?$")
        set(kind ${CMAKE_MATCH_2})
        set(name ${CMAKE_MATCH_3})
        if(kind MATCHES "[${kinds}]")
            list(APPEND names ${name})
        else()
            list(APPEND weak ${name})
        endif()
    endif()
endforeach()

# The copies of the objects named in DATA, and the functions they name.
set(copies "")
if(DATA)
    if(NOT READELF)
        message(FATAL_ERROR "LazyStub.cmake needs -DREADELF= to copy ${DATA}")
    endif()
    execute_process(COMMAND ${READELF} -rW ${LIBRARY} OUTPUT_VARIABLE relocations RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${READELF} could not read the relocations of ${LIBRARY}")
    endif()
    set(strings_made "")
    foreach(object IN LISTS DATA)
        if(NOT listing MATCHES "\n([0-9a-f]+) ([0-9a-f]+) [VDRu] ${object}(@[^\n]*)?\n")
            message(FATAL_ERROR "${LIBRARY} has no object ${object}")
        endif()
        set(address ${CMAKE_MATCH_1})
        set(size ${CMAKE_MATCH_2})
        math(EXPR size "0x${size}")
        math(EXPR words "${size} / 8")
        math(EXPR whole "${words} * 8")
        if(NOT size EQUAL whole OR NOT object MATCHES "^_ZT[IV]")
            message(FATAL_ERROR "${object} of ${LIBRARY} is no type description or virtual table")
        endif()
        string(APPEND copies "    .section .data.rel.ro,\"aw\"\n    .globl ${object}\n    .hidden ${object}\n"
            "    .type ${object}, @object\n    .p2align 3\n${object}:\n")
        math(EXPR last "${words} - 1")
        foreach(word RANGE ${last})
            math(EXPR at "0x${address} + ${word} * 8" OUTPUT_FORMAT HEXADECIMAL)
            string(SUBSTRING "${at}" 2 -1 at)
            string(LENGTH "${at}" digits)
            while(digits LESS 16)
                string(PREPEND at "0")
                math(EXPR digits "${digits} + 1")
            endwhile()
            if(relocations MATCHES "\n${at} +[0-9a-f]+ +R_X86_64_64 +[0-9a-f]+ +([A-Za-z_][A-Za-z0-9_.]*)(@[^ ]*)? \\+ ([0-9a-f]+)\n")
                set(target ${CMAKE_MATCH_1})
                math(EXPR addend "0x${CMAKE_MATCH_3}")
                if(target MATCHES "^_ZTS(.+)$")
                    # A type's name: the runtime compares the text.
                    set(text ${CMAKE_MATCH_1})
                    set(target ".L${PREFIX}_name_${text}")
                    if(NOT text IN_LIST strings_made)
                        list(APPEND strings_made ${text})
                        string(APPEND copies "    .section .rodata\n${target}: .asciz \"${text}\"\n"
                            "    .section .data.rel.ro,\"aw\"\n")
                    endif()
                elseif(target IN_LIST weak)
                    list(APPEND names ${target})
                endif()
                string(APPEND copies "    .quad ${target} + ${addend}\n")
            elseif(word EQUAL 0 AND object MATCHES "^_ZTV")
                string(APPEND copies "    .quad 0\n") # the offset to the object's start
            else()
                message(FATAL_ERROR "Word ${word} of ${object} in ${LIBRARY} names nothing a copy could")
            endif()
        endforeach()
        string(APPEND copies "    .size ${object}, ${size}\n")
    endforeach()
endif()

list(REMOVE_DUPLICATES names)
list(SORT names)
list(LENGTH names count)
if(count EQUAL 0)
    message(FATAL_ERROR "${LIBRARY} exports no functions")
endif()

set(stubs "")
set(strings "")
set(offsets "")
set(index 0)
foreach(name IN LISTS names)
    math(EXPR slot "${index} * 8")
    string(APPEND stubs
        "    .globl ${name}\n    .hidden ${name}\n    .type ${name}, @function\n    .p2align 4\n"
        "${name}:\n"
        "    movq ${PREFIX}_slots+${slot}(%rip), %r11\n"
        "    testq %r11, %r11\n"
        "    jz 1f\n"
        "    jmpq *%r11\n"
        "1:  movl $${index}, %r11d\n"
        "    jmp ${PREFIX}_bind\n"
        "    .size ${name}, .-${name}\n")
    string(APPEND strings ".Lname${index}: .asciz \"${name}\"\n")
    string(APPEND offsets "    .long .Lname${index} - ${PREFIX}_names\n")
    math(EXPR index "${index} + 1")
endforeach()

# Opened by its name on the first call: the table qv_lazy_resolve reads (platform/processes/LazyLibrary).
set(resolver "")
if(SONAME)
    string(APPEND resolver
        "    .text\n    .globl ${PREFIX}_resolve\n    .hidden ${PREFIX}_resolve\n"
        "    .type ${PREFIX}_resolve, @function\n    .p2align 4\n${PREFIX}_resolve:\n"
        "    leaq ${PREFIX}_library(%rip), %rsi\n    jmp qv_lazy_resolve\n"
        "    .size ${PREFIX}_resolve, .-${PREFIX}_resolve\n"
        "    .section .data.rel.ro,\"aw\"\n    .globl ${PREFIX}_library\n    .hidden ${PREFIX}_library\n"
        "    .p2align 3\n${PREFIX}_library:\n"
        "    .quad .L${PREFIX}_soname\n    .quad ${PREFIX}_name_offsets\n    .quad ${PREFIX}_names\n"
        "    .quad ${PREFIX}_slots\n    .quad .L${PREFIX}_handle\n    .long ${count}\n    .long 0\n"
        "    .section .rodata\n.L${PREFIX}_soname: .asciz \"${SONAME}\"\n"
        "    .bss\n    .p2align 3\n.L${PREFIX}_handle: .zero 8\n")
endif()

file(WRITE ${OUTPUT}.tmp "# Made by cmake/LazyStub.cmake from ${LIBRARY}; do not edit.
    .text

# %r11: the index of the function called. The stack is as the caller left it, but for the
# return address: 8 mod 16.
    .p2align 4
    .type ${PREFIX}_bind, @function
${PREFIX}_bind:
    .cfi_startproc
    pushq %rbp
    .cfi_def_cfa_offset 16
    .cfi_offset %rbp, -16
    movq %rsp, %rbp
    .cfi_def_cfa_register %rbp
    pushq %rdi
    pushq %rsi
    pushq %rdx
    pushq %rcx
    pushq %r8
    pushq %r9
    pushq %rax
    pushq %r10
    subq $128, %rsp
    movdqu %xmm0, 0(%rsp)
    movdqu %xmm1, 16(%rsp)
    movdqu %xmm2, 32(%rsp)
    movdqu %xmm3, 48(%rsp)
    movdqu %xmm4, 64(%rsp)
    movdqu %xmm5, 80(%rsp)
    movdqu %xmm6, 96(%rsp)
    movdqu %xmm7, 112(%rsp)
    movl %r11d, %edi
    call ${PREFIX}_resolve
    movq %rax, %r11
    movdqu 0(%rsp), %xmm0
    movdqu 16(%rsp), %xmm1
    movdqu 32(%rsp), %xmm2
    movdqu 48(%rsp), %xmm3
    movdqu 64(%rsp), %xmm4
    movdqu 80(%rsp), %xmm5
    movdqu 96(%rsp), %xmm6
    movdqu 112(%rsp), %xmm7
    addq $128, %rsp
    popq %r10
    popq %rax
    popq %r9
    popq %r8
    popq %rcx
    popq %rdx
    popq %rsi
    popq %rdi
    popq %rbp
    .cfi_def_cfa %rsp, 8
    jmpq *%r11
    .cfi_endproc
    .size ${PREFIX}_bind, .-${PREFIX}_bind

${stubs}
${resolver}
${copies}
    .section .rodata
    .globl ${PREFIX}_count
    .hidden ${PREFIX}_count
    .p2align 2
${PREFIX}_count:
    .long ${count}
    .globl ${PREFIX}_name_offsets
    .hidden ${PREFIX}_name_offsets
${PREFIX}_name_offsets:
${offsets}
    .globl ${PREFIX}_names
    .hidden ${PREFIX}_names
${PREFIX}_names:
${strings}
    .bss
    .globl ${PREFIX}_slots
    .hidden ${PREFIX}_slots
    .p2align 3
${PREFIX}_slots:
    .zero ${count} * 8

    .section .note.GNU-stack, \"\", @progbits
")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
