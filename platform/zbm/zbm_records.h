/* Records, option flags, reason codes and selectors of the zbm queue-manager API.
 *
 * Every record is a fixed byte layout: 32-bit integers in the native byte order,
 * text fields blank-padded and not terminated, byte fields opaque. Sizes and
 * offsets are pinned below because stored messages and peers depend on them. */
#ifndef ZBM_ZBM_RECORDS_H
#define ZBM_ZBM_RECORDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Gives callers and the zbm calls one shared binary language: records passed by pointer, flag
   words for their Options fields, and number sets for results and selectors. ZBOPEN and ZBPUT1
   take a ZBOD, gets and puts pair a ZBMD with a ZBGMO or ZBPMO, and some fields in these are
   written back, so a reused record carries values from the previous call. ZBMDE, ZBXQH, ZBDLH,
   ZBDH and ZBRMH are not parameters of any call; they describe headers laid out as bytes. A C++
   build checks the sizes and many offsets at the end, so most layout slips stop compilation. */
typedef int32_t ZBLONG;
typedef char ZBCHAR;
typedef unsigned char ZBBYTE;
/* Both handle types are plain ZBLONG aliases, so the compiler accepts an object handle where a
   connection handle belongs. Keep the order Hconn, Hobj in calls by hand. */
typedef ZBLONG ZBHCONN; /* connection handle, 0 = none */
typedef ZBLONG ZBHOBJ;  /* object handle, 0 = none */

/* ---- Message descriptor (364 bytes; version 2 fields from offset 324) ---- */
typedef struct ZBMD {
  /* Four characters leave no room for a terminator. C++ rejects the literal "MD  " as an
     initialiser here because it has five bytes with its NUL, so copy and compare exactly four
     bytes with memcpy and memcmp. */
  ZBCHAR StrucId[4];          /* "MD  " */
  ZBLONG Version;             /* 1 or 2 */
  ZBLONG Report;
  ZBLONG MsgType;             /* 8 datagram, 1 request, 2 reply, 4 report */
  /* The unit differs from WaitInterval in ZBGMO: 30 seconds is 300 here but 30000 there. Test for
     -1 before converting, or unlimited turns into a small negative time. */
  ZBLONG Expiry;              /* tenths of a second, -1 unlimited */
  ZBLONG Feedback;
  ZBLONG Encoding;            /* 546 native */
  ZBLONG CodedCharSetId;      /* 0 = the queue manager's */
  ZBCHAR Format[8];
  /* Zero is a real priority, not a request for the default. A descriptor that was only zero-filled
     therefore asks for priority 0, not persistent and an Expiry of 0, instead of the -1, 2 and -1
     that stand for the queue's defaults and no limit. */
  ZBLONG Priority;            /* -1 = the queue's default */
  ZBLONG Persistence;         /* 0 not, 1 persistent, 2 as the queue defines */
  ZBBYTE MsgId[24];
  ZBBYTE CorrelId[24];
  ZBLONG BackoutCount;
  ZBCHAR ReplyToQ[48];
  ZBCHAR ReplyToQMgr[48];
  ZBCHAR UserIdentifier[12];
  ZBBYTE AccountingToken[32];
  ZBCHAR ApplIdentityData[32];
  ZBLONG PutApplType;
  ZBCHAR PutApplName[28];
  ZBCHAR PutDate[8];          /* YYYYMMDD, UTC */
  /* Eight digits down to hundredths of a second, with no separators: 13:05:09.27 is "13050927".
     The field is full, so there is no terminator and string functions would read on into
     ApplOriginData. */
  ZBCHAR PutTime[8];          /* HHMMSSTH, UTC */
  ZBCHAR ApplOriginData[4];
  /* version 2 */
  ZBBYTE GroupId[24];
  /* A version 1 descriptor stops at byte 324, before GroupId. Check Version before touching this
     field or its neighbours, since a buffer holding a version 1 record may end there. */
  ZBLONG MsgSeqNumber;
  ZBLONG Offset;
  ZBLONG MsgFlags;
  ZBLONG OriginalLength;
} ZBMD;

/* Equals the offset of GroupId: ApplOriginData starts at 320 and takes 4 bytes. Use it in place of
   sizeof(ZBMD), which is 364, wherever a version 1 descriptor is stored or copied. */
#define ZBMD_V1_LENGTH 324

/* ---- Message-descriptor extension (72 bytes) ---- */
typedef struct ZBMDE {
  ZBCHAR StrucId[4];          /* "MDE " */
  ZBLONG Version;             /* 2 */
  ZBLONG StrucLength;         /* 72 */
  ZBLONG Encoding;
  ZBLONG CodedCharSetId;
  ZBCHAR Format[8];
  ZBLONG Flags;
  /* From here to the end the fields repeat the version 2 part of ZBMD in the same order and
     widths. Both runs are 24 + 4 * 4 = 40 bytes, at offset 32 here and 324 there, so they can be
     copied as one block as long as neither side is reordered. */
  ZBBYTE GroupId[24];
  ZBLONG MsgSeqNumber;
  ZBLONG Offset;
  ZBLONG MsgFlags;
  ZBLONG OriginalLength;
} ZBMDE;

/* ---- Get-message options (112 bytes) ---- */
typedef struct ZBGMO {
  ZBCHAR StrucId[4];          /* "GMO " */
  ZBLONG Version;
  ZBLONG Options;
  ZBLONG WaitInterval;        /* milliseconds, -1 unlimited */
  ZBLONG Signal1;
  ZBLONG Signal2;
  ZBCHAR ResolvedQName[48];   /* out: the queue the message came from */
  /* A bit set, so 3 asks for both identifiers to match and 0 names neither. */
  ZBLONG MatchOptions;        /* 1 MsgId, 2 CorrelId */
  /* These four single characters together fill bytes 76 to 79. Dropping one would move MsgToken to
     79, while padding would still leave ReturnedLength at 96 and the size at 112; only the pin on
     MsgToken would notice. */
  ZBCHAR GroupStatus;
  ZBCHAR SegmentStatus;
  ZBCHAR Segmentation;
  ZBCHAR Reserved1;
  ZBBYTE MsgToken[16];
  /* Differs from the DataLength result of ZBGET after a truncation: a 250-byte message cut to a
     100-byte buffer gives 100 here and 250 there. Read no more of the buffer than this value. */
  ZBLONG ReturnedLength;      /* out: bytes placed in the buffer */
  ZBBYTE Reserved2[12];
} ZBGMO;

/* ---- Put-message options (176 bytes) ---- */
typedef struct ZBPMO {
  ZBCHAR StrucId[4];          /* "PMO " */
  ZBLONG Version;
  ZBLONG Options;
  ZBLONG Timeout;
  /* Names a second object, separate from the queue being put to, which ZBPUT receives as its own
     Hobj argument. */
  ZBHOBJ Context;             /* handle whose saved context a pass-context put uses */
  ZBLONG KnownDestCount;
  ZBLONG UnknownDestCount;
  ZBLONG InvalidDestCount;
  ZBCHAR ResolvedQName[48];
  ZBCHAR ResolvedQMgrName[48];
  ZBBYTE LaterFields[44];
  /* Not zero in a new record, so clearing the whole structure is not enough to initialise it; set
     this after the clear. */
  ZBLONG LaterLevel;          /* 9 in a new record */
} ZBPMO;

/* ---- Object descriptor (400 bytes) ---- */
typedef struct ZBOD {
  ZBCHAR StrucId[4];          /* "OD  " */
  ZBLONG Version;
  ZBLONG ObjectType;          /* 1 queue, 5 queue manager */
  /* Because the resolved name replaces the input, opening a model queue twice with one descriptor
     needs the model's name copied in again. Otherwise the second open asks for the dynamic queue
     created by the first. */
  ZBCHAR ObjectName[48];      /* in: name; out: resolved (dynamic) name */
  ZBCHAR ObjectQMgrName[48];
  ZBCHAR DynamicQName[48];    /* name or prefix ending in '*' for model queues */
  ZBCHAR AlternateUserId[12];
  ZBBYTE LaterFields[168];
  ZBBYTE LaterPad1[16];
  /* This length and the two below must be set to -3 after a zero fill. Each sits behind 16 bytes
     of padding, which puts them 20 bytes apart, at 352, 372 and 392. */
  ZBLONG LaterLength1;        /* -3 in a new record */
  ZBBYTE LaterPad2[16];
  ZBLONG LaterLength2;        /* -3 */
  ZBBYTE LaterPad3[16];
  ZBLONG LaterLength3;        /* -3 */
  ZBBYTE LaterPad4[4];
} ZBOD;

/* ---- Transmission-queue header (428 bytes) ---- */
typedef struct ZBXQH {
  ZBCHAR StrucId[4];          /* "XQH " */
  ZBLONG Version;             /* 1 */
  ZBCHAR RemoteQName[48];
  ZBCHAR RemoteQMgrName[48];
  /* Held as bytes and not as a ZBMD, which would add 40 bytes and make the header 468 long. Copy
     the 324 bytes out into a ZBMD before using fields; treating this address as a full ZBMD would
     reach past the header into whatever follows. */
  ZBBYTE MsgDesc[ZBMD_V1_LENGTH]; /* version-1 ZBMD of the message as put */
} ZBXQH;

/* ---- Dead-letter header (172 bytes) ---- */
typedef struct ZBDLH {
  ZBCHAR StrucId[4];          /* "DLH " */
  ZBLONG Version;             /* 1 */
  ZBLONG Reason;
  ZBCHAR DestQName[48];
  ZBCHAR DestQMgrName[48];
  ZBLONG Encoding;
  ZBLONG CodedCharSetId;
  ZBCHAR Format[8];
  /* The last four fields match PutApplType to PutTime of ZBMD in order and width, 4 + 28 + 8 + 8 =
     48 bytes, so one block copy can carry them across. */
  ZBLONG PutApplType;
  ZBCHAR PutApplName[28];
  ZBCHAR PutDate[8];
  ZBCHAR PutTime[8];
} ZBDLH;

/* ---- Distribution header (48-byte fixed part) ---- */
typedef struct ZBDH {
  ZBCHAR StrucId[4];          /* "DH  " */
  ZBLONG Version;
  /* To find the data behind the header, advance by this value and not by sizeof(ZBDH), which
     covers the 48 fixed bytes and skips none of the records. */
  ZBLONG StrucLength;         /* fixed part plus the records behind it */
  ZBLONG Encoding;
  ZBLONG CodedCharSetId;
  ZBCHAR Format[8];
  ZBLONG Flags;
  ZBLONG PutMsgRecFields;
  ZBLONG RecsPresent;
  ZBLONG ObjectRecOffset;
  ZBLONG PutMsgRecOffset;
} ZBDH;

/* ---- Reference-message header (108-byte fixed part) ---- */
typedef struct ZBRMH {
  ZBCHAR StrucId[4];          /* "RMH " */
  ZBLONG Version;
  ZBLONG StrucLength;
  ZBLONG Encoding;
  ZBLONG CodedCharSetId;
  ZBCHAR Format[8];
  ZBLONG Flags;
  /* Eight characters of text here, unlike the integer field of the same name in ZBOD. */
  ZBCHAR ObjectType[8];
  ZBBYTE ObjectInstanceId[24];
  /* Four length and offset pairs start here and run to byte 96, each with the length first. */
  ZBLONG SrcEnvLength;
  ZBLONG SrcEnvOffset;
  ZBLONG SrcNameLength;
  ZBLONG SrcNameOffset;
  ZBLONG DestEnvLength;
  ZBLONG DestEnvOffset;
  ZBLONG DestNameLength;
  ZBLONG DestNameOffset;
  ZBLONG DataLogicalLength;
  ZBLONG DataLogicalOffset;
  ZBLONG DataLogicalOffset2;
} ZBRMH;

/* ---- Completion codes ---- */
#define ZBCC_OK      0
/* The codes rise with severity. A test for anything other than ZBCC_OK catches warnings too, while
   a test for ZBCC_FAILED lets them pass, so a caller that cares about warnings must also look at
   the reason. */
#define ZBCC_WARNING 1
#define ZBCC_FAILED  2

/* ---- Reason codes ---- */
#define ZBRC_NONE                     0
/* Macros are compiled into callers as plain numbers. Renumbering a reason would make callers that
   were not rebuilt misread it, so add new values and leave these as they are. */
#define ZBRC_BUFFER_ERROR             2004
#define ZBRC_BUFFER_LENGTH_ERROR      2005
#define ZBRC_CHAR_ATTR_LENGTH_ERROR   2006
#define ZBRC_CHAR_ATTRS_TOO_SHORT     2008
#define ZBRC_CONNECTION_BROKEN        2009
#define ZBRC_DYNAMIC_Q_NAME_ERROR     2011
#define ZBRC_EXPIRY_ERROR             2013
#define ZBRC_GET_INHIBITED            2016
#define ZBRC_HANDLE_NOT_AVAILABLE     2017
#define ZBRC_HCONN_ERROR              2018
#define ZBRC_HOBJ_ERROR               2019
#define ZBRC_INT_ATTR_COUNT_ERROR     2021
#define ZBRC_INT_ATTR_COUNT_TOO_SMALL 2022
#define ZBRC_MD_ERROR                 2026
#define ZBRC_MISSING_REPLY_TO_Q       2027
#define ZBRC_MSG_TYPE_ERROR           2029
#define ZBRC_MSG_TOO_BIG_FOR_Q        2030
#define ZBRC_MSG_TOO_BIG_FOR_Q_MGR    2031
#define ZBRC_NO_MSG_AVAILABLE         2033
#define ZBRC_NO_MSG_UNDER_CURSOR      2034
#define ZBRC_NOT_AUTHORIZED           2035
#define ZBRC_NOT_OPEN_FOR_BROWSE      2036
#define ZBRC_NOT_OPEN_FOR_INPUT       2037
#define ZBRC_NOT_OPEN_FOR_INQUIRE     2038
#define ZBRC_NOT_OPEN_FOR_OUTPUT      2039
#define ZBRC_OBJECT_IN_USE            2042
#define ZBRC_OBJECT_TYPE_ERROR        2043
#define ZBRC_OD_ERROR                 2044
#define ZBRC_OPTION_NOT_VALID_FOR_TYPE 2045
#define ZBRC_OPTIONS_ERROR            2046
#define ZBRC_PERSISTENCE_ERROR        2047
#define ZBRC_PRIORITY_EXCEEDS_MAXIMUM 2049
#define ZBRC_PRIORITY_ERROR           2050
#define ZBRC_PUT_INHIBITED            2051
#define ZBRC_Q_DELETED                2052
#define ZBRC_Q_FULL                   2053
#define ZBRC_Q_NOT_EMPTY              2055
#define ZBRC_Q_TYPE_ERROR             2057
#define ZBRC_Q_MGR_NAME_ERROR         2058
#define ZBRC_Q_MGR_NOT_AVAILABLE      2059
#define ZBRC_SELECTOR_COUNT_ERROR     2065
#define ZBRC_SELECTOR_ERROR           2067
#define ZBRC_SELECTOR_NOT_FOR_TYPE    2068
#define ZBRC_TRUNCATED_MSG_ACCEPTED   2079
#define ZBRC_TRUNCATED_MSG_FAILED     2080
#define ZBRC_UNKNOWN_ALIAS_BASE_Q     2082
#define ZBRC_UNKNOWN_OBJECT_NAME      2085
#define ZBRC_UNKNOWN_OBJECT_Q_MGR     2086
#define ZBRC_UNKNOWN_REMOTE_Q_MGR     2087
#define ZBRC_WAIT_INTERVAL_ERROR      2090
#define ZBRC_NOT_OPEN_FOR_PASS_ALL    2093
#define ZBRC_NOT_OPEN_FOR_PASS_IDENT  2094
#define ZBRC_NOT_OPEN_FOR_SET_ALL     2095
#define ZBRC_NOT_OPEN_FOR_SET_IDENT   2096
#define ZBRC_CONTEXT_HANDLE_ERROR     2097
#define ZBRC_OBJECT_ALREADY_EXISTS    2100
#define ZBRC_FORMAT_ERROR             2110
#define ZBRC_SOURCE_CCSID_ERROR       2112
#define ZBRC_TARGET_CCSID_ERROR       2115
#define ZBRC_TARGET_INTEGER_ENC_ERROR 2116
#define ZBRC_Q_MGR_QUIESCING          2161
#define ZBRC_Q_MGR_STOPPING           2162
#define ZBRC_PMO_ERROR                2173
#define ZBRC_GMO_ERROR                2186
#define ZBRC_UNKNOWN_XMIT_Q           2196
#define ZBRC_CALL_IN_PROGRESS         2219

/* ---- Object types ---- */
#define ZBOT_Q     1
#define ZBOT_Q_MGR 5

/* ---- Queue types (selector 20) ---- */
#define ZBQT_LOCAL  1
/* These are plain numbers, not bits: ZBQT_ALIAS is 3 but does not mean local plus model. Compare
   with ==, and do not use them as a dense table index, since 4 and 5 are not defined here. */
#define ZBQT_MODEL  2
#define ZBQT_ALIAS  3
#define ZBQT_REMOTE 6

/* ---- Open options ---- */
#define ZBOO_INPUT_AS_Q_DEF          0x00000001
/* One bit per option, joined with |. Shared input, browse and fail-if-quiescing give 0x2 + 0x8 +
   0x2000 = 0x200A. */
#define ZBOO_INPUT_SHARED            0x00000002
#define ZBOO_INPUT_EXCLUSIVE         0x00000004
#define ZBOO_BROWSE                  0x00000008
#define ZBOO_OUTPUT                  0x00000010
#define ZBOO_INQUIRE                 0x00000020
#define ZBOO_SET                     0x00000040
#define ZBOO_SAVE_ALL_CONTEXT        0x00000080
/* The six bits from here to 0x2000 have the same values as their ZBPMO_ counterparts, so the mask
   0x3F00 carries them between an open word and a put word. Keep the two lists in step. The get
   options do not share this: 0x100 and 0x800 mean cursor operations there. */
#define ZBOO_PASS_IDENTITY_CONTEXT   0x00000100
#define ZBOO_PASS_ALL_CONTEXT        0x00000200
#define ZBOO_SET_IDENTITY_CONTEXT    0x00000400
#define ZBOO_SET_ALL_CONTEXT         0x00000800
#define ZBOO_ALTERNATE_USER_AUTHORITY 0x00001000
#define ZBOO_FAIL_IF_QUIESCING       0x00002000

/* ---- Close options ---- */
#define ZBCO_NONE         0
#define ZBCO_DELETE       1   /* delete a permanent dynamic queue when empty */
#define ZBCO_DELETE_PURGE 2   /* delete a permanent dynamic queue with its messages */

/* ---- Get-message options ---- */
#define ZBGMO_WAIT                    0x00000001
/* Syncpoint and no-syncpoint are two separate bits, so an options word can state neither. Wait
   plus convert, 0x4001, leaves the choice unstated; set one of them explicitly when the unit of
   work matters. */
#define ZBGMO_SYNCPOINT               0x00000002
#define ZBGMO_NO_SYNCPOINT            0x00000004
#define ZBGMO_BROWSE_FIRST            0x00000010
#define ZBGMO_BROWSE_NEXT             0x00000020
#define ZBGMO_ACCEPT_TRUNCATED_MSG    0x00000040
#define ZBGMO_MSG_UNDER_CURSOR        0x00000100
#define ZBGMO_BROWSE_MSG_UNDER_CURSOR 0x00000800
#define ZBGMO_FAIL_IF_QUIESCING       0x00002000
#define ZBGMO_CONVERT                 0x00004000

/* ---- Match options ---- */
#define ZBMO_MATCH_MSG_ID     0x00000001
#define ZBMO_MATCH_CORREL_ID  0x00000002

/* ---- Put-message options ---- */
#define ZBPMO_SYNCPOINT                0x00000002
/* As with gets, this has its own opposite bit below, and a word with neither set makes no explicit
   choice. */
#define ZBPMO_NO_SYNCPOINT             0x00000004
#define ZBPMO_DEFAULT_CONTEXT          0x00000020
#define ZBPMO_NEW_MSG_ID               0x00000040
#define ZBPMO_NEW_CORREL_ID            0x00000080
#define ZBPMO_PASS_IDENTITY_CONTEXT    0x00000100
#define ZBPMO_PASS_ALL_CONTEXT         0x00000200
#define ZBPMO_SET_IDENTITY_CONTEXT     0x00000400
#define ZBPMO_SET_ALL_CONTEXT          0x00000800
#define ZBPMO_ALTERNATE_USER_AUTHORITY 0x00001000
#define ZBPMO_FAIL_IF_QUIESCING        0x00002000
#define ZBPMO_NO_CONTEXT               0x00004000

/* ---- Message types, persistence, encodings, character sets ---- */
#define ZBMT_REQUEST  1
#define ZBMT_REPLY    2
#define ZBMT_REPORT   4
#define ZBMT_DATAGRAM 8
/* The two limits bound a range far wider than the four types above. A value such as 3 lies inside
   it yet equals none of them, so a range check does not replace a switch with a default case. */
#define ZBMT_SYSTEM_FIRST 1
#define ZBMT_APPL_LAST    999999999
#define ZBEI_UNLIMITED (-1)
#define ZBPER_NOT_PERSISTENT 0
#define ZBPER_PERSISTENT     1
#define ZBPER_AS_Q_DEF       2
#define ZBPRI_AS_Q_DEF       (-1)
#define ZBENC_NATIVE   546
#define ZBCCSI_Q_MGR   0
#define ZBWI_UNLIMITED (-1)
#define ZBMDS_PRIORITY 0  /* by priority, then arrival */
#define ZBMDS_FIFO     1  /* by arrival */

/* ---- Formats (8 characters, blank-padded) ---- */
#define ZBFMT_NONE         "        "
/* Each format literal is eight characters plus the terminator, nine bytes in all, while Format
   fields hold eight. Copy and compare exactly 8 bytes; sizeof the literal would write one byte too
   far. The trailing blanks count: "ZBSTR" without its three blanks does not match. */
#define ZBFMT_STRING       "ZBSTR   "
#define ZBFMT_ADMIN        "ZBADMIN "
#define ZBFMT_EVENT        "ZBEVENT "
#define ZBFMT_MD_EXTENSION "ZBHMDE  "
#define ZBFMT_XMIT_Q_HEADER "ZBXMIT  "
#define ZBFMT_DEAD_LETTER_HEADER "ZBDEAD  "
#define ZBFMT_DIST_HEADER  "ZBHDIST "
#define ZBFMT_REF_MSG_HEADER "ZBHREF  "

/* ---- Integer selectors (1..2000) ---- */
#define ZBIA_CODED_CHAR_SET_ID    2
#define ZBIA_CURRENT_Q_DEPTH      3
#define ZBIA_DEF_INPUT_OPEN_OPTION 4
#define ZBIA_DEF_PERSISTENCE      5
#define ZBIA_DEF_PRIORITY         6
#define ZBIA_DEFINITION_TYPE      7   /* model queues: 1 temporary, 2 permanent */
#define ZBIA_INHIBIT_GET          9   /* 0 allowed, 1 inhibited */
#define ZBIA_INHIBIT_PUT          10
#define ZBIA_MAX_HANDLES          11  /* queue manager: handles one connection may hold */
#define ZBIA_MAX_MSG_LENGTH       13
#define ZBIA_MAX_PRIORITY         14  /* queue manager: highest priority that orders delivery (9) */
#define ZBIA_MAX_Q_DEPTH          15
#define ZBIA_MSG_DELIVERY_SEQUENCE 16 /* ZBMDS_PRIORITY (default) or ZBMDS_FIFO */
#define ZBIA_OPEN_INPUT_COUNT     17
#define ZBIA_OPEN_OUTPUT_COUNT    18
#define ZBIA_Q_TYPE               20
#define ZBIA_COMMAND_LEVEL        31
#define ZBIA_PLATFORM             32

/* ---- Character selectors (2001..4000) ---- */
#define ZBCA_BASE_Q_NAME          2002
/* Character selectors do not use up a slot in IntAttrs. For the selectors 3, 2016, 20 the depth
   lands in IntAttrs[0] and the queue type in IntAttrs[1], not [2], while the name goes to
   CharAttrs. */
#define ZBCA_COMMAND_INPUT_Q_NAME 2003
#define ZBCA_DEAD_LETTER_Q_NAME   2006
#define ZBCA_Q_DESC               2013
#define ZBCA_Q_MGR_NAME           2015
#define ZBCA_Q_NAME               2016
#define ZBCA_REMOTE_Q_MGR_NAME    2017
#define ZBCA_REMOTE_Q_NAME        2018
#define ZBCA_XMIT_Q_NAME          2024

/* The two ranges meet without a gap or overlap, so a selector's value alone tells which output
   array its result belongs to: 2000 is still an integer, 2001 already a character value. New
   selectors must stay within the range of their kind. */
#define ZBIA_FIRST 1
#define ZBIA_LAST  2000
#define ZBCA_FIRST 2001
#define ZBCA_LAST  4000

/* An IntAttrs array with room for this many integer results takes 256 * 4 = 1024 bytes. */
#define ZB_MAX_SELECTORS 256

/* ---- Platforms (selector 32) ---- */
#define ZBPL_UNIX    3
#define ZBPL_WINDOWS 11

#ifdef __cplusplus
} /* extern "C" */

#include <cstddef>
/* Builds its message from the argument names, so a failure reads "ZBMD.Version". It sits inside
   the C++ branch, and C-only builds do not run these checks. The include above comes after extern
   "C" is closed because a C++ standard header must not be given C linkage. The macro is removed at
   the end to keep it out of including files. */
#define ZBM_PIN(rec, field, off) static_assert(offsetof(rec, field) == (off), #rec "." #field)
/* The size catches added fields and padding at the end, and the pins catch moves inside. Swapping
   Priority and Persistence would leave 364 bytes intact, but Priority would land on 44 and fail
   its pin at 40. */
static_assert(sizeof(ZBMD) == 364, "ZBMD size");
ZBM_PIN(ZBMD, Version, 4);  ZBM_PIN(ZBMD, Expiry, 16);  ZBM_PIN(ZBMD, Encoding, 24);
ZBM_PIN(ZBMD, Format, 32);  ZBM_PIN(ZBMD, Priority, 40); ZBM_PIN(ZBMD, MsgId, 48);
ZBM_PIN(ZBMD, CorrelId, 72); ZBM_PIN(ZBMD, BackoutCount, 96); ZBM_PIN(ZBMD, ReplyToQ, 100);
ZBM_PIN(ZBMD, ReplyToQMgr, 148); ZBM_PIN(ZBMD, UserIdentifier, 196);
ZBM_PIN(ZBMD, AccountingToken, 208); ZBM_PIN(ZBMD, ApplIdentityData, 240);
ZBM_PIN(ZBMD, PutApplType, 272); ZBM_PIN(ZBMD, PutApplName, 276); ZBM_PIN(ZBMD, PutDate, 304);
/* The 324 for GroupId is written out here and again in ZBMD_V1_LENGTH; the two must stay equal. */
ZBM_PIN(ZBMD, PutTime, 312); ZBM_PIN(ZBMD, ApplOriginData, 320); ZBM_PIN(ZBMD, GroupId, 324);
ZBM_PIN(ZBMD, MsgSeqNumber, 348); ZBM_PIN(ZBMD, Offset, 352); ZBM_PIN(ZBMD, MsgFlags, 356);
ZBM_PIN(ZBMD, OriginalLength, 360);
static_assert(sizeof(ZBMDE) == 72, "ZBMDE size");
ZBM_PIN(ZBMDE, StrucLength, 8); ZBM_PIN(ZBMDE, Format, 20); ZBM_PIN(ZBMDE, Flags, 28);
ZBM_PIN(ZBMDE, GroupId, 32); ZBM_PIN(ZBMDE, MsgSeqNumber, 56); ZBM_PIN(ZBMDE, OriginalLength, 68);
static_assert(sizeof(ZBGMO) == 112, "ZBGMO size");
ZBM_PIN(ZBGMO, Options, 8); ZBM_PIN(ZBGMO, WaitInterval, 12); ZBM_PIN(ZBGMO, ResolvedQName, 24);
ZBM_PIN(ZBGMO, MatchOptions, 72); ZBM_PIN(ZBGMO, GroupStatus, 76); ZBM_PIN(ZBGMO, MsgToken, 80);
ZBM_PIN(ZBGMO, ReturnedLength, 96); ZBM_PIN(ZBGMO, Reserved2, 100);
static_assert(sizeof(ZBPMO) == 176, "ZBPMO size");
ZBM_PIN(ZBPMO, Timeout, 12); ZBM_PIN(ZBPMO, Context, 16); ZBM_PIN(ZBPMO, KnownDestCount, 20);
ZBM_PIN(ZBPMO, ResolvedQName, 32); ZBM_PIN(ZBPMO, ResolvedQMgrName, 80);
ZBM_PIN(ZBPMO, LaterFields, 128); ZBM_PIN(ZBPMO, LaterLevel, 172);
static_assert(sizeof(ZBOD) == 400, "ZBOD size");
ZBM_PIN(ZBOD, ObjectType, 8); ZBM_PIN(ZBOD, ObjectName, 12); ZBM_PIN(ZBOD, ObjectQMgrName, 60);
ZBM_PIN(ZBOD, DynamicQName, 108); ZBM_PIN(ZBOD, AlternateUserId, 156); ZBM_PIN(ZBOD, LaterFields, 168);
ZBM_PIN(ZBOD, LaterLength1, 352); ZBM_PIN(ZBOD, LaterLength2, 372); ZBM_PIN(ZBOD, LaterLength3, 392);
static_assert(sizeof(ZBXQH) == 428, "ZBXQH size");
/* MsgDesc at 104 plus 324 bytes gives the 428 asserted above. */
ZBM_PIN(ZBXQH, RemoteQName, 8); ZBM_PIN(ZBXQH, RemoteQMgrName, 56); ZBM_PIN(ZBXQH, MsgDesc, 104);
static_assert(sizeof(ZBDLH) == 172, "ZBDLH size");
ZBM_PIN(ZBDLH, Reason, 8); ZBM_PIN(ZBDLH, DestQName, 12); ZBM_PIN(ZBDLH, DestQMgrName, 60);
ZBM_PIN(ZBDLH, Encoding, 108); ZBM_PIN(ZBDLH, CodedCharSetId, 112); ZBM_PIN(ZBDLH, Format, 116);
ZBM_PIN(ZBDLH, PutApplType, 124); ZBM_PIN(ZBDLH, PutApplName, 128); ZBM_PIN(ZBDLH, PutDate, 156);
ZBM_PIN(ZBDLH, PutTime, 164);
static_assert(sizeof(ZBDH) == 48, "ZBDH size");
ZBM_PIN(ZBDH, StrucLength, 8); ZBM_PIN(ZBDH, Format, 20); ZBM_PIN(ZBDH, Flags, 28);
ZBM_PIN(ZBDH, PutMsgRecOffset, 44);
static_assert(sizeof(ZBRMH) == 108, "ZBRMH size");
ZBM_PIN(ZBRMH, Format, 20); ZBM_PIN(ZBRMH, Flags, 28); ZBM_PIN(ZBRMH, ObjectType, 32);
ZBM_PIN(ZBRMH, ObjectInstanceId, 40); ZBM_PIN(ZBRMH, SrcEnvLength, 64);
/* The last field at 104 plus its 4 bytes gives 108, which shows that the structure has no padding
   at its end. */
ZBM_PIN(ZBRMH, DataLogicalOffset2, 104);
#undef ZBM_PIN
#endif /* __cplusplus */

#endif /* ZBM_ZBM_RECORDS_H */
