; DOOR.COM: the smallest DOS door of the end-to-end tests, run under DOSBox.
;
; It talks to its caller on COM1 as many old doors do, by polling the UART at 3F8h
; (no FOSSIL driver, no interrupts): it sends the greeting, then sends back every byte
; the caller types, until the caller sends ESC, when it says goodbye and ends with exit
; code 0 (autoexec's `exit` then ends DOSBox).
;
; COM1 is DOSBox's nullmodem, which the door command has connected to the caller's line
; before DOSBox starts the door. In its transparent mode the nullmodem shows DSR and CTS
; whether connected or not and never shows carrier (DCD), so the door waits for no
; carrier and does not end when its caller goes: a door that keeps running after the
; caller has hung up is what lockdoor has to end.
;
; Assemble: nasm -f bin -o DOOR.COM door.asm

        cpu     8086
        org     100h

COM1    equ     3F8h            ; the first serial port's I/O base
RBR     equ     COM1 + 0        ; receive buffer (read), transmit holding register (write)
THR     equ     COM1 + 0
DLL     equ     COM1 + 0        ; divisor latch, low byte (while DLAB is set)
DLM     equ     COM1 + 1        ; divisor latch, high byte (while DLAB is set)
IER     equ     COM1 + 1        ; interrupt enable
LCR     equ     COM1 + 3        ; line control
MCR     equ     COM1 + 4        ; modem control
LSR     equ     COM1 + 5        ; line status

LSR_DATA_READY  equ 01h         ; a received byte waits in RBR
LSR_THR_EMPTY   equ 20h         ; THR takes the next byte
ESC             equ 1Bh         ; the key that ends the door

BIOS_DATA       equ 40h         ; the BIOS data segment
TIMER_TICKS     equ 6Ch         ; its tick count, 18.2 a second (one each 55 ms)
GOODBYE_TICKS   equ 3           ; ticks to let pass before the end (110 ms at least)

start:
        ; 115200 bits per second (divisor 1), 8 data bits, no parity, 1 stop bit.
        mov     dx, LCR
        mov     al, 80h         ; DLAB on: ports 3F8h and 3F9h are the divisor
        out     dx, al
        mov     dx, DLL
        mov     al, 1
        out     dx, al
        mov     dx, DLM
        xor     al, al
        out     dx, al
        mov     dx, LCR
        mov     al, 03h         ; DLAB off, 8N1
        out     dx, al
        mov     dx, IER
        xor     al, al          ; polled: no UART interrupts
        out     dx, al
        mov     dx, MCR
        mov     al, 0Bh         ; DTR, RTS and OUT2 up: the door is on the line
        out     dx, al

        mov     si, greeting
        call    send_text

        ; The echo loop: every byte the caller types goes back as it came.
echo:
        mov     dx, LSR
        in      al, dx
        test    al, LSR_DATA_READY
        jz      echo
        mov     dx, RBR
        in      al, dx
        cmp     al, ESC
        je      finish
        call    send_byte
        jmp     echo

finish:
        mov     si, goodbye
        call    send_text
        call    wait_thr_empty
        ; DOSBox's nullmodem gathers what the UART sends for some milliseconds before it
        ; writes it to its connection, and drops what it holds when DOSBox ends: the door
        ; lets a few timer ticks pass, so that the goodbye is on its way first.
        mov     ax, BIOS_DATA
        mov     es, ax
        mov     cx, GOODBYE_TICKS
        sti                     ; the timer ticks only with interrupts on
.tick:
        mov     bx, [es:TIMER_TICKS]
.same_tick:
        cmp     bx, [es:TIMER_TICKS]
        je      .same_tick
        loop    .tick
        mov     ax, 4C00h       ; end with exit code 0
        int     21h

; Sends the bytes at DS:SI up to a 0 byte.
send_text:
        lodsb
        or      al, al
        jz      .done
        call    send_byte
        jmp     send_text
.done:
        ret

; Sends the byte in AL once the UART takes it.
send_byte:
        push    ax
        call    wait_thr_empty
        pop     ax
        mov     dx, THR
        out     dx, al
        ret

; Returns once the transmit holding register is empty.
wait_thr_empty:
        mov     dx, LSR
.poll:
        in      al, dx
        test    al, LSR_THR_EMPTY
        jz      .poll
        ret

greeting        db      13, 10, "DOS DOOR READY", 13, 10, 0
goodbye         db      13, 10, "DOS DOOR ENDS", 13, 10, 0
