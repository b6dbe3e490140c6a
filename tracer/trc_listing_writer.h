// Writing the parser's pieces of listing text: in place, or by a thread of their own that writes
// each piece while the parser formats the next one. The thread is for a listing file written
// whole (through a temporary file that takes its name at the end), where a piece still on its
// way when the run ends takes nothing from what the user keeps.
#pragma once

#include <cstddef>
#include <cstdio>

/* Writes a piece to the stream; every 8 MiB (counted in *unsynced) the kernel is asked to start
 * writing the file out, so that a sync at its end waits for the last pieces only. 0, or the
 * errno of the failed write. */
int trc_listing_write(FILE *stream, const char *data, size_t len, size_t *unsynced);

typedef struct trc_listing_writer trc_listing_writer;

/* Starts the thread that writes to the stream, which nothing else writes until the writer stops;
 * null when no thread could start. */
trc_listing_writer *trc_listing_writer_start(FILE *stream);
/* Hands the piece in *data over: waits until the one before is written, then gives the caller
 * the buffer of that one (*data and *cap) to fill next. 0, or the errno of a piece before whose
 * write failed, in which case this one is not handed over. */
int trc_listing_writer_put(trc_listing_writer *writer, char **data, size_t *cap, size_t len);
/* Waits until every piece handed over is written: 0, or the errno of a failed write. */
int trc_listing_writer_drain(trc_listing_writer *writer);
/* Drains the writer, ends its thread and frees it; the buffer of the last piece (null when none
 * was handed over) is the caller's to free, as the buffers came from the caller. */
char *trc_listing_writer_stop(trc_listing_writer *writer);
