/* pumovars.cpp - the session globals.  Everything the kit knows about the
 * caller, the system, the node, the line, the clock, the output line and the
 * keyboard lives here for the whole run.  All start at zero. */
#include "pumo.h"

char     user_name[45];
uint16_t user_number;
int8_t   user_level;
int8_t   user_rows;
int8_t   user_misc;
char     user_sex;
uint32_t user_cdt;
int32_t  user_expire;
char     user_realname[26];
char     user_zipcode[11];
char     user_location[31];
char     user_address[31];
char     user_phone[13];
char     user_birth[9];
char     user_rest[27];
char     user_exempt[27];
char     user_flags1[27], user_flags2[27], user_flags3[27], user_flags4[27];

char     sys_name[41];
char     sys_op[41];
char     sys_guru[41];
uint8_t  sys_nodes;
uint8_t  node_num;
char     node_dir[128];
char     ctrl_dir[128];
char     data_dir[128];
uint16_t total_xtrns;
char   **xtrn;
int16_t  nodefile;
uint8_t  name_len;
uint8_t  lastnodemsg;
const char *pumo_ver = "2.32";

int8_t   com_port;
uint32_t com_rate;
uint16_t com_irq;
uint16_t com_base;
uint32_t msr;
int8_t   mdm_misc;
char     mdm_init[64], mdm_spec[64], mdm_term[64];
char     mdm_dial[64], mdm_offh[64], mdm_answ[64];

int32_t  starttime;
uint16_t timeleft;
uint16_t sec_warn;
uint16_t sec_timeout;

uint8_t  curatr;
int8_t   lncntr;
int8_t   tos;
int8_t   mnehigh;
int8_t   mnelow;
volatile int8_t aborted;
char     lbuf[512];
int16_t  lbuflen;
int8_t   latr;
int8_t   slcnt;
char     slatr[4];
char     slbuf[4][513];

char     keybuf[256];
int16_t  keybufbot;
int16_t  keybuftop;
char     wordwrap[81];
