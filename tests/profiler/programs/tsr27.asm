; tsr.asm through INT 27H, on INT 61H.
%define USE27
%define VECTOR 61h
%include "tsr.asm"
