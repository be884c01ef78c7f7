// A stand-in for the ALSA sequencer, preloaded into qtractor by
// tools/host-trials on machines without /dev/snd/seq: qtractor will not
// start its engine without a sequencer client. This one has no other
// clients, takes every port and queue request, and never delivers an event;
// its poll descriptor is a pipe that stays silent. (Its parameters go
// unused: build it without -Wunused-parameter.)
//   cc -shared -fPIC -o alsa-seq-stub.so alsa-seq-stub.c
#include <alsa/asoundlib.h>
#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

// This completes the library's opaque snd_seq_t. Only the pipe's read end is handed out, for
// polling, and ports counts the ports created on this handle.
struct _snd_seq {
    int pipe[2];
    int ports;
};

// calloc zeroes ports, so the first port is numbered 0. A failure of either calloc or pipe is
// reported as -ENOMEM, and free(NULL) does nothing.
int snd_seq_open(snd_seq_t** seq, const char* name, int streams, int mode) {
    snd_seq_t* s = calloc(1, sizeof *s);
    if (s == NULL || pipe(s->pipe) != 0) {
        free(s);
        return -ENOMEM;
    }
    *seq = s;
    return 0;
}

int snd_seq_close(snd_seq_t* seq) {
    close(seq->pipe[0]);
    close(seq->pipe[1]);
    free(seq);
    return 0;
}

// Every handle reports the same client number, 128.
int snd_seq_client_id(snd_seq_t* seq) { return 128; }
int snd_seq_set_client_name(snd_seq_t* seq, const char* name) { return 0; }
int snd_seq_create_simple_port(snd_seq_t* seq, const char* name, unsigned int caps, unsigned int type) {
    // Returns 0, 1, 2 and so on per handle. The result is never negative, so every port request
    // succeeds.
    return seq->ports++;
}
int snd_seq_delete_simple_port(snd_seq_t* seq, int port) { return 0; }
int snd_seq_alloc_queue(snd_seq_t* seq) { return 0; }
int snd_seq_free_queue(snd_seq_t* seq, int q) { return 0; }
int snd_seq_set_queue_tempo(snd_seq_t* seq, int q, snd_seq_queue_tempo_t* t) { return 0; }
int snd_seq_get_queue_tempo(snd_seq_t* seq, int q, snd_seq_queue_tempo_t* t) { return 0; }
int snd_seq_set_queue_timer(snd_seq_t* seq, int q, snd_seq_queue_timer_t* t) { return 0; }
int snd_seq_get_queue_status(snd_seq_t* seq, int q, snd_seq_queue_status_t* s) { return 0; }
int snd_seq_control_queue(snd_seq_t* seq, int q, int type, int value, snd_seq_event_t* ev) { return 0; }
int snd_seq_drain_output(snd_seq_t* seq) { return 0; }
int snd_seq_drop_input(snd_seq_t* seq) { return 0; }
int snd_seq_drop_output(snd_seq_t* seq) { return 0; }
// -EAGAIN with no event is what a non-blocking read of an empty input gives, so callers treat it
// as nothing to read.
int snd_seq_event_input(snd_seq_t* seq, snd_seq_event_t** ev) {
    *ev = NULL;
    return -EAGAIN;
}
int snd_seq_event_input_pending(snd_seq_t* seq, int fetch) { return 0; }
int snd_seq_event_output(snd_seq_t* seq, snd_seq_event_t* ev) { return 0; }
int snd_seq_event_output_direct(snd_seq_t* seq, snd_seq_event_t* ev) { return 0; }
int snd_seq_free_event(snd_seq_event_t* ev) { return 0; }
int snd_seq_remove_events(snd_seq_t* seq, snd_seq_remove_events_t* r) { return 0; }
// These lookups answer -ENOENT, so a host scanning for other clients and ports finds none.
int snd_seq_get_any_client_info(snd_seq_t* seq, int client, snd_seq_client_info_t* info) { return -ENOENT; }
int snd_seq_get_any_port_info(snd_seq_t* seq, int client, int port, snd_seq_port_info_t* info) { return -ENOENT; }
int snd_seq_get_port_info(snd_seq_t* seq, int port, snd_seq_port_info_t* info) { return 0; }
int snd_seq_set_port_info(snd_seq_t* seq, int port, snd_seq_port_info_t* info) { return 0; }
int snd_seq_query_next_client(snd_seq_t* seq, snd_seq_client_info_t* info) { return -ENOENT; }
int snd_seq_query_next_port(snd_seq_t* seq, snd_seq_port_info_t* info) { return -ENOENT; }
int snd_seq_query_port_subscribers(snd_seq_t* seq, snd_seq_query_subscribe_t* subs) { return -ENOENT; }
int snd_seq_subscribe_port(snd_seq_t* seq, snd_seq_port_subscribe_t* sub) { return 0; }
int snd_seq_unsubscribe_port(snd_seq_t* seq, snd_seq_port_subscribe_t* sub) { return 0; }
int snd_seq_poll_descriptors_count(snd_seq_t* seq, short events) { return 1; }
// Returns the pipe's read end. Nothing is ever written to the write end, so poll never reports it
// ready. With no room, it fills nothing and returns 0.
int snd_seq_poll_descriptors(snd_seq_t* seq, struct pollfd* pfds, unsigned int space, short events) {
    if (space < 1) return 0;
    pfds[0].fd = seq->pipe[0];
    pfds[0].events = events;
    pfds[0].revents = 0;
    return 1;
}
