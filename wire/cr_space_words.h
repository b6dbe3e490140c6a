// Cr-space words and values that more than one back-end or layer of the programs reads: one
// definition each, so that two paths to the same device agree on where a fact lives.
#ifndef WIRE_CR_SPACE_WORDS_H
#define WIRE_CR_SPACE_WORDS_H

// What a device answers for a cr-space word it cannot reach; the legacy configuration gateway
// also answers it from its address register when it takes the data register first.
#define CR_BAD_ACCESS 0xbadacce5u

// The tools semaphore of the adapters before ICMD: taken by reading it as 0, given back by writing 0.
#define CR_TOOLS_SEMAPHORE_ADDR 0xf03bcu

// The first of the words the adapter write workaround reads back after a posted write; a
// handle's word sits 4 bytes apart for each instance.
#define CR_WA_BASE_ADDR 0xf0384u

// The classic I2C master that also drives the PMBus power rails: control word, then data and
// the two configuration words.
#define CR_I2C_MASTER_PMBUS 0xf0850u

#endif
