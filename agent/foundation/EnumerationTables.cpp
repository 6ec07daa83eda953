// Enumeration tables: the names under which the framework shows enumerated
// attribute values, per table (queue, channel, manager, event, message
// details and message descriptor fields).
#include "foundation/EnumerationTables.h"

#include <iterator>

namespace {

// Rows are found by comparing keys, not by position, so the gaps between keys (6 is followed by 8)
// need no filler rows. A key has meaning only within its own table: 9 is GET here but CONVERT in
// kTable1, so a caller must keep the table number together with the key.
const EnumRow kTable0[] = {
    {3, "QTYPE"}, {4, "USAGE"}, {5, "DEFTYPE"}, {6, "DEFPSIST"}, {8, "PUT"}, {9, "GET"}, {14, "QDPMAXEV"},
    {15, "QSVCIEV"}, {17, "TRIGGER"}, {18, "TRIGTYPE"}, {24, "DEFSOPT"}, {25, "MSGDLVSQ"}, {26, "SHARE"},
    {29, "HARDENBO"}, {36, "QDPHIEV"}, {37, "QDPLOEV"}, {38, "SCOPE"}, {39, "DISTL"}, {40, "INDXTYPE"},
    {44, "CLUSQT"}, {45, "DEFBIND"}, {47, "QSGDISP"}, {49, "NPMCLASS"}, {50, "ACCTQ"}, {51, "MONQ"},
    {52, "STATQ"}, {55, "CLWLUSEQ"}, {57, "TARGTYPE"}, {58, "DEFREADA"}, {59, "DEFPRESP"}, {60, "PROPCTL"},
};
// The keys rise and each occurs once, but the lookup relies only on the second: a new row may
// stand anywhere as long as its key is not yet taken. A later row with a taken key would never be
// reached, because the scan stops at the first match.
const EnumRow kTable1[] = {
    {2, "CHLTYPE"}, {4, "TRPTYPE"}, {9, "CONVERT"}, {14, "MCATYPE"}, {20, "PUTAUT"}, {33, "DELIVER"},
    {48, "NPMSPEED"}, {53, "QMTYPE"}, {54, "SUSPEND"}, {55, "DEFTYPE"}, {59, "KAINT"}, {60, "SSLCAUTH"},
    {63, "COMPHDR"}, {64, "COMPMSG"}, {65, "MONCHL"}, {66, "STATCHL"}, {70, "SHARECNV"}, {71, "PROPCTL"},
    {72, "MAXINST"}, {73, "MAXINSTC"}, {74, "CLNTWGHT"}, {75, "AFFINITY"},
};
// Some names also stand in other tables under other keys, such as DISTL, which is 24 here and 39
// in kTable0. The table's prefix keeps them apart once it is joined on: QMAN_DEF.DISTL against
// QMQ_DEF.DISTL.
const EnumRow kTable2[] = {
    {2, "AUTHOREV"}, {8, "INHIBTEV"}, {9, "LOCALEV"}, {14, "PERFMEV"}, {15, "PLATFORM"}, {16, "REMOTEEV"},
    {17, "STRSTPEV"}, {18, "SYNCPT"}, {21, "CHAD"}, {22, "CHADEV"}, {24, "DISTL"}, {33, "CONFIGEV"},
    {34, "EXPRYINT"}, {40, "IGQ"}, {41, "IGQAUT"}, {68, "RESAUDIT"}, {69, "QINDXBLD"}, {74, "TWOACTV"},
    {75, "TWOARCH"}, {76, "TWOBSDS"}, {77, "OFFLOAD"}, {82, "ALCUNIT"}, {88, "TSTAMP"}, {90, "ARCWTOR"},
    {92, "CATALOG"}, {93, "COMPACT"}, {94, "PROTECT"}, {96, "ACCTCONO"}, {98, "ACCTZBI"}, {99, "ACCTQ"},
    {101, "ACTIVREC"}, {102, "ADOPTCHK"}, {103, "ADOPTMCA"}, {104, "BRIDGEEV"}, {107, "CHLEV"},
    {109, "CLWLUSEQ"}, {110, "CMDEV"}, {112, "DNSWLM"}, {113, "IPADDRV"}, {114, "LOGGEREV"}, {121, "MONACLS"},
    {122, "MONCHL"}, {123, "MONQ"}, {128, "RCVTTYPE"}, {129, "ROUTEREC"}, {130, "SCHINIT"}, {131, "SCMDSERV"},
    {132, "SQQMNAME"}, {133, "SSLEV"}, {134, "SSLFIPS"}, {136, "STATACLS"}, {137, "STATCHL"},
    {139, "STATZBI"}, {140, "STATQ"}, {142, "TCPKEEP"}, {144, "TCPSTACK"}, {145, "TRAXSTR"},
    {147, "TREELIFE"}, {148, "PARENT"}, {149, "MAXPROPL"}, {150, "PSMODE"}, {151, "PSRTYCNT"},
    {152, "PSNPMSG"}, {153, "PSNPRES"}, {154, "PSSYNCPT"}, {155, "MARKINT"}, {156, "COMPLOG"},
    {157, "MULCCAPT"}, {158, "SCYCASE"},
};
// Many keys share one name here: 42, 43 and 44 all give EVENTRPT, and 1005 and 1006 both give
// CONVERT. The mapping therefore runs from key to name only, and a name cannot be turned back into
// one key. Key 0 is a real row (EVENT), so zero must not be used to mean that there is no key.
const EnumRow kTable3[] = {
    {0, "EVENT"}, {1, "APPLTYPE"}, {4, "DEFSOPT"}, {5, "DEFPSIST"}, {6, "DEFPRTY"}, {7, "DEFTYPE"},
    {8, "HARDENBO"}, {9, "GET"}, {10, "PUT"}, {12, "USAGE"}, {16, "MSGDLVSQ"}, {20, "QTYPE"}, {23, "SHARE"},
    {24, "TRIGGER"}, {28, "TRIGTYPE"}, {30, "SYNCPT"}, {32, "PLATFORM"}, {34, "DISTL"}, {39, "EXPRYINT"},
    {42, "EVENTRPT"}, {43, "EVENTRPT"}, {44, "EVENTRPT"}, {45, "SCOPE"}, {46, "QSERVINTEV"}, {47, "EVENTRPT"},
    {48, "EVENTRPT"}, {49, "EVENTRPT"}, {50, "EVENTRPT"}, {51, "EVENTRPT"}, {52, "EVENTRPT"},
    {53, "EVENTRPT"}, {55, "CHAD"}, {56, "EVENTRPT"}, {57, "INDXTYPE"}, {61, "DEFBIND"}, {63, "QSGDISP"},
    {64, "IGQ"}, {65, "IGQPUTAU"}, {66, "STATTOP"}, {71, "CFRECOVER"}, {72, "NLTYPE"}, {73, "EVENTRPT"},
    {74, "EVENTRPT"}, {75, "EVENTRPT"}, {77, "SQQMNAME"}, {78, "NPMCLASS"}, {92, "DISTL"}, {93, "IPADDRV"},
    {94, "EVENTRPT"}, {98, "CLWLUSEQ"}, {99, "EVENTRPT"}, {102, "ADOPTCHK"}, {103, "ADOPTMCA"},
    {106, "DISTL"}, {112, "RCVTTYPE"}, {115, "DISTL"}, {116, "TCPSTACK"}, {117, "DISTL"}, {119, "SERVCTL"},
    {120, "SERVCTL"}, {121, "SERVTYPE"}, {122, "MONVAL"}, {123, "MONVAL"}, {124, "MONVAL"}, {127, "MONVAL"},
    {128, "MONVAL"}, {129, "MONVAL"}, {130, "MONVAL"}, {133, "MONVAL"}, {134, "MONVAL"}, {136, "EVENTRPT"},
    {137, "RECVAL"}, {138, "RECVAL"}, {139, "SERVCTL"}, {141, "SCYCASE"}, {175, "DURSUB"}, {181, "PUBENBL"},
    {182, "SUBENBL"}, {184, "DEFPRESP"}, {185, "DEFPSIST"}, {187, "PSMODE"}, {188, "DISTL"}, {190, "PROPCTL"},
    {192, "EXPIRY"}, {193, "OBJTYPE"}, {195, "PMSGDLV"}, {196, "NPMSGDLV"}, {199, "PROXYSUB"},
    {203, "PSNPMSG"}, {205, "PSNPMSG"}, {207, "PSSYNCPT"}, {208, "T_TYPE"}, {216, "WILDCARD"},
    {218, "PUBSCOPE"}, {219, "PUBSCOPE"}, {1001, "PARM_NAME"}, {1002, "PARM_NAME"}, {1003, "PARM_NAME"},
    {1004, "PARM_NAME"}, {1005, "CONVERT"}, {1006, "CONVERT"}, {1007, "DISTL"}, {1008, "DISTL"},
    {1010, "APPLTYPE"}, {1011, "ORIGIN"}, {1015, "PARM_NAME"}, {1016, "OBJTYPE"}, {1017, "ESCAPETYPE"},
    {1019, "PARM_NAME"}, {1020, "REASONQUAL"}, {1021, "COMMAND"}, {1023, "OPENTYPE"}, {1026, "PARM_NAME"},
    {1028, "HNDSTATE"}, {1072, "CONVREASON"}, {1073, "BRIDGETYPE"}, {1078, "CONSTANT"}, {1083, "PARM_NAME"},
    {1084, "QMDEFTYPE"}, {1086, "CONSTANT"}, {1087, "CONVERT"}, {1093, "PARM_NAME"}, {1095, "DISTL"},
    {1098, "OPENINTYPE"}, {1099, "CONVERT"}, {1100, "CONVERT"}, {1101, "CONVERT"}, {1102, "CONVERT"},
    {1103, "PARM_NAME"}, {1106, "CONSTANT"}, {1107, "PARM_NAME"}, {1110, "PARM_NAME"}, {1114, "PARM_NAME"},
    {1115, "AUTHLIST"}, {1116, "AUTHLIST"}, {1117, "AUTHLIST"}, {1118, "ENTITYTYPE"}, {1122, "PARM_NAME"},
    {1123, "PARM_NAME"}, {1124, "PARM_NAME"}, {1125, "PARM_NAME"}, {1126, "QSGDISPS"}, {1128, "UOWSTATE"},
    {1129, "CONSTANT"}, {1130, "CFSTRUSTAT"}, {1132, "UOWTYPE"}, {1133, "PARM_NAME"}, {1135, "PARM_NAME"},
    {1139, "CFSTRUTYPE"}, {1145, "PARM_NAME"}, {1149, "QMGRSTATUS"}, {1151, "PARM_NAME"}, {1155, "SECSET"},
    {1156, "PARM_NAME"}, {1157, "PARM_NAME"}, {1165, "PGSETSTAT"}, {1167, "UDSETTYPE"}, {1175, "SYSPTYPE"},
    {1182, "CONVERT"}, {1183, "CONVERT"}, {1184, "CONVERT"}, {1185, "CONVERT"}, {1195, "CONVERT"},
    {1198, "CONVERT"}, {1205, "CONVERT"}, {1207, "CONVERT"}, {1208, "CONVERT"}, {1211, "CONVERT"},
    {1215, "SYSPTYPE"}, {1219, "SYSPTYPE"}, {1222, "PARM_NAME"}, {1223, "PARM_NAME"}, {1224, "PARM_NAME"},
    {1225, "PARM_NAME"}, {1228, "AUTHOPTS"}, {1229, "PARM_NAME"}, {1232, "CHINITSTAT"}, {1233, "CHINITSTAT"},
    {1244, "EXPIRY"}, {1258, "PARM_NAME"}, {1260, "PARM_NAME"}, {1261, "QTYPE"}, {1262, "CONVERT"},
    {1264, "PARM_NAME"}, {1265, "USGEXPTYPE"}, {1269, "PARM_NAME"}, {1271, "PSPROP"}, {1273, "DESTCLAS"},
    {1274, "DURSUB"}, {1275, "SUBSCOPE"}, {1277, "VARUSER"}, {1280, "REQONLY"}, {1283, "PUBPRTY"},
    {1287, "PARM_NAME"}, {1288, "WSCHEMA"}, {1289, "SUBTYPE"}, {1294, "PARM_NAME"}, {1301, "PARM_NAME"},
    {1305, "CLEARTYPE"}, {1306, "CLEARSCOPE"}, {1318, "PARM_NAME"}, {1501, "TRPTYPE"}, {1508, "PUTAUT"},
    {1511, "CHNLTYPE"}, {1515, "CONVERT"}, {1516, "INDOUBT"}, {1517, "MCATYPE"}, {1523, "CHINSTTYPE"},
    {1524, "PARM_NAME"}, {1526, "CONSTANT"}, {1527, "CHSTATUS"}, {1528, "INDOUBSTAT"}, {1542, "MCASTATUS"},
    {1543, "STOPREQ"}, {1562, "NPMSPEED"}, {1566, "KAINT"}, {1568, "SSLCLAUT"}, {1575, "COMPHDR"},
    {1576, "COMPHDR"}, {1581, "INBDISP"}, {1582, "CHNLTYPE"}, {1599, "CHINITSTAT"}, {1601, "SERVCTL"},
    {1609, "CHLSUBSTAT"}, {1614, "CHLDISP"}, {1621, "CONSTANT"},
};
// Each name repeats its key, so 18 gives PARM_18 and, with the prefix, QMMSG_DET.PARM_18. The
// number is written out twice in a row and nothing checks that the two agree. Names are not built
// from the key: 7 has no row and so gets no name, not PARM_7.
const EnumRow kTable4[] = {
    {1, "PARM_1"}, {2, "PARM_2"}, {3, "PARM_3"}, {4, "PARM_4"}, {5, "PARM_5"}, {6, "PARM_6"}, {9, "PARM_9"},
    {18, "PARM_18"}, {23, "PARM_23"}, {26, "PARM_26"}, {27, "PARM_27"}, {29, "PARM_29"}, {33, "PARM_33"},
    {34, "PARM_34"}, {36, "PARM_36"}, {40, "PARM_40"}, {44, "PARM_44"}, {45, "PARM_45"}, {50, "PARM_50"},
    {55, "PARM_55"}, {56, "PARM_56"}, {58, "PARM_58"}, {59, "PARM_59"}, {68, "PARM_68"}, {70, "PARM_70"},
    {71, "PARM_71"}, {73, "PARM_73"},
};
// These keys start at 4001, above the highest key of the other tables (1621 in kTable3), so asking
// another table for one of them finds nothing. The same name can still occur elsewhere: EXPIRY is
// 4104 here, but 192 and 1244 in kTable3.
const EnumRow kTable5[] = {
    {4001, "CALL"}, {4005, "COMPCODE"}, {4006, "REASNCODE"}, {4007, "PSBLCAUSE"}, {4021, "OBJTYPE"},
    {4103, "MSGTYPE"}, {4104, "EXPIRY"}, {4105, "FEEDBACK"}, {4107, "CCSID"}, {4109, "PRIORITY"},
    {4110, "PERSIST"}, {4119, "PUTAPPL"},
};

// The position in this array is the table number callers pass, so entries must keep their order
// and a new table belongs at the end. The counts come from the arrays themselves, so adding a row
// above needs no change here.
const EnumTable kTables[] = {
    {"QMQ_DEF.", kTable0, std::size(kTable0)},  {"QMCH_DEF.", kTable1, std::size(kTable1)},
    {"QMAN_DEF.", kTable2, std::size(kTable2)}, {"QMEV_DET.", kTable3, std::size(kTable3)},
    {"QMMSG_DET.", kTable4, std::size(kTable4)}, {"QM_DETD.", kTable5, std::size(kTable5)},
};

}  // namespace

// The result points into static storage: it stays valid for the whole run and the caller must not
// free it.
const EnumTable* VYD_EnumerationTable(int table) {
  // The size is cast to int so that both comparisons are signed. With six entries, 5 is the last
  // number accepted, while 6 and -1 both give null.
  if (table < 0 || table >= static_cast<int>(std::size(kTables))) return nullptr;
  return &kTables[table];
}

// Gives the bare name without the prefix; joining the two is left to the caller, who has both at
// hand in the table. The text is a string literal, so it outlives the call and needs no copy.
const char* VYD_EnumerationName(const EnumTable& table, int key) {
  // A plain scan from the first row, so the cost grows with the table and is highest for the last
  // rows of kTable3. A table with a count of 0 is never read and ends in null.
  for (std::size_t i = 0; i < table.count; ++i) {
    if (table.rows[i].key == key) return table.rows[i].name;
  }
  // A key without a row is an ordinary outcome, since the tables have gaps, so a caller must test
  // for null before using the name as a string.
  return nullptr;
}
