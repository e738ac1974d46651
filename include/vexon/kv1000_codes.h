/*
 * vexon_Keyence_KV1000: the named numbers that cross the driver module's
 * binary boundary, beside the records of vexon/kv1000.h.
 *
 *   - the status codes a failed data operation writes into StatusReply.code;
 *   - the receiver's results, as PacketTrace.result reports each reply;
 *   - the operations, as PacketTrace.operation names them;
 *   - the data types of IoRequest.data_type.
 *
 * The driver, the client library, the simulator and the tests all take
 * their values from here, so that no side can hold a number of its own.
 * The constants are plain C enumerators: a C host can switch on them, and
 * they convert to the byte fields of the records without a cast.
 */
#ifndef VEXON_KV1000_CODES_H
#define VEXON_KV1000_CODES_H

/* StatusReply.code of a failed read. Write and force report the same codes
 * with KV1000_STATUS_WRITE_FORCE_FLAG set (the read's code plus 64). The
 * refusal of a request and the controller's error reply E0 share one
 * value: the host cannot tell them apart from the status alone. The last
 * five carry the receiver's result that ended the transaction. */
enum Kv1000StatusCode {
    KV1000_STATUS_REQUEST_REJECTED = 7,   /* the driver refused the request */
    KV1000_STATUS_PORT_FAILED = 16,       /* a port call of the host library failed */
    KV1000_STATUS_BAD_FRAME = 2,          /* ended on a malformed reply */
    KV1000_STATUS_TIMED_OUT = 3,          /* ended on a missing reply */
    KV1000_STATUS_ERROR_REPLY_E1E4 = 6,   /* the controller answered E1 or E4 */
    KV1000_STATUS_ERROR_REPLY_E0 = 7,     /* the controller answered E0 */
    KV1000_STATUS_ERROR_REPLY_OTHER = 63, /* the controller answered E2, E3 or E5 */

    KV1000_STATUS_WRITE_FORCE_FLAG = 64 /* set in every code of a write or a force */
};

/* PacketTrace.result: how the receiver took one reply. Receiving is the
 * receiver's working value and never reported. */
enum Kv1000ReceiveResult {
    KV1000_RECEIVE_COMPLETE = 0,
    KV1000_RECEIVE_RECEIVING = 1,
    KV1000_RECEIVE_BAD_FRAME = 2,
    KV1000_RECEIVE_TIMED_OUT = 3,
    KV1000_RECEIVE_ERROR_REPLY_E1E4 = 6,
    KV1000_RECEIVE_ERROR_REPLY_E0 = 7,
    KV1000_RECEIVE_ERROR_REPLY_OTHER = 63
};

/* PacketTrace.operation: the data operation the reply belongs to. */
enum Kv1000Operation { KV1000_OPERATION_READ = 0, KV1000_OPERATION_WRITE = 1, KV1000_OPERATION_FORCE = 2 };

/* IoRequest.data_type: the unit of the request's offset and count. Every
 * other value (0, 6, 8 to 255) is refused. */
enum Kv1000DataType {
    KV1000_DATA_TYPE_BIT = 1,
    KV1000_DATA_TYPE_WORD = 2,        /* 16 bits */
    KV1000_DATA_TYPE_DOUBLE_WORD = 3, /* 32 bits */
    KV1000_DATA_TYPE_HOST_WORD = 4,   /* 16 bits, counted like a word */
    KV1000_DATA_TYPE_BYTE = 5,
    KV1000_DATA_TYPE_QUAD_WORD = 7 /* 64 bits */
};

#endif /* VEXON_KV1000_CODES_H */
