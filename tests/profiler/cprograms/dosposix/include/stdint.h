/* The <stdint.h> types a program for a 16-bit DOS target may ask of bcc,
   whose library has no such header. */
#ifndef DOSPOSIX_STDINT_H
#define DOSPOSIX_STDINT_H
typedef signed char int8_t;
typedef unsigned char uint8_t;
typedef int int16_t;
typedef unsigned int uint16_t;
typedef long int32_t;
typedef unsigned long uint32_t;
typedef long intmax_t;
typedef unsigned long uintmax_t;
#endif
