// Builders of the simulator-event log messages: the five families over
// one writer of {count; values}.
#include "VESOLogSimeMessages.h"

#include "CSLog.h"

namespace com_zir::logengine {

namespace {

// Every simulator-event message here is a short run of 32-bit words behind a count word, handed
// with the argument's core header to buildLogFixedMessage under the simulator sub-protocol. The
// public builders differ in two things: the command code they supply and the argument shape they
// accept. One-value and two-value events pass through oneValue or twoValues and then buildValues,
// while the CPR report fills its own array and calls the fixed-message builder directly. Nothing
// is kept between calls: the caller supplies the buffer, size and mode, and the builder's result
// goes straight back to it.
int buildValues(veso_protocol_agent* agent, int command, int* mode, const log_msg_temp* core, char* buffer,
                int* size, std::initializer_list<int32_t> words)
{
    // A negative code is turned away before the framing builder is called, so this path touches
    // neither buffer, size nor mode. It matters for the entry points that take the command from
    // their caller; the other builders pass constants.
    if (command < 0)
        return -1;
    // The length handed on is in words and includes the leading count, so {2, 5, 70} is passed as
    // 3 words, or 12 payload bytes. The list's backing array lives only as long as the call, so
    // words.begin() must not be kept beyond it.
    return buildLogFixedMessage(agent, VESO_LOG_SUBPROTOCOL_SIME, command, mode, core, buffer, size, words.begin(),
                                (int)words.size());
}

// The argument is checked first because a->core and a->value are read while the call is being put
// together.
int oneValue(veso_protocol_agent* agent, int* mode, const log_sime_uldetect_arg* a, char* buffer, int* size,
             int command)
{
    VESO_REQUIRE(a != nullptr);
    // The cast is needed because a uint32_t inside a braced int32_t list is a narrowing conversion
    // and does not compile. The leading 1 is written by hand and must equal the number of values
    // after it.
    return buildValues(agent, command, mode, a->core, buffer, size, {1, (int32_t)a->value});
}

int twoValues(veso_protocol_agent* agent, int* mode, const log_sime_mldetect_arg* a, char* buffer, int* size,
              int command)
{
    VESO_REQUIRE(a != nullptr);
    // Two values make three words: pacing with first 5 and second 70 gives {2, 5, 70}. Adding a
    // value here means raising the 2 as well, since the count is not derived from the list.
    return buildValues(agent, command, mode, a->core, buffer, size, {2, (int32_t)a->first, (int32_t)a->second});
}

} // namespace

// The command is the caller's choice and is checked only for being negative; a code belonging to
// another event is still written as given.
int _m_g_log_sime_unilateraldetect(veso_protocol_agent* agent, int* mode, log_sime_uldetect_arg* arg, char* buffer,
                                   int* size, int command)
{
    return oneValue(agent, mode, arg, buffer, size, command);
}

int _m_g_log_sime_multilateraldetect(veso_protocol_agent* agent, int* mode, log_sime_mldetect_arg* arg,
                                     char* buffer, int* size, int command)
{
    return twoValues(agent, mode, arg, buffer, size, command);
}

// LogSimeGenericEventArg is an alias of log_sime_mldetect_arg, so twoValues accepts it without a
// cast. For equal arguments and command, this gives the same result as the multilateral entry
// point.
int _m_g_log_sime_genericevent(veso_protocol_agent* agent, int* mode, LogSimeGenericEventArg* arg, char* buffer,
                               int* size, int command)
{
    return twoValues(agent, mode, arg, buffer, size, command);
}

int m_g_log_sime_pacing(veso_protocol_agent* agent, int* mode, log_sime_pacing_arg* a, char* buffer, int* size)
{
    return twoValues(agent, mode, a, buffer, size, VESO_LOG_SIME_PACING);
}

// Its argument is an alias of the unilateral one, so the payload is {1, value}, 8 bytes.
int m_g_log_sime_defib(veso_protocol_agent* agent, int* mode, log_sime_defib_arg* a, char* buffer, int* size)
{
    return oneValue(agent, mode, a, buffer, size, VESO_LOG_SIME_DEFIB);
}

int m_g_log_sime_needledecomp(veso_protocol_agent* agent, int* mode, log_sime_needledecomp_arg* a, char* buffer,
                              int* size)
{
    return oneValue(agent, mode, a, buffer, size, VESO_LOG_SIME_NEEDLEDECOMP);
}

// The report skips buildValues because its 35 values are copied in a loop rather than spelled out
// in a braced list. The payload is 36 words, the 144 bytes that the header asserts.
int m_g_log_sime_cprreport(veso_protocol_agent* agent, int* mode, log_sime_cprreport_arg* a, char* buffer,
                           int* size)
{
    VESO_REQUIRE(a != nullptr);
    // Only the first element is given, so it holds the count 35 and the rest start at zero until
    // the loop fills them.
    int32_t words[1 + VESO_LOG_CPR_REPORT_WORDS] = {VESO_LOG_CPR_REPORT_WORDS};
    // The shift by one keeps the count in place: entry word 0 lands in words[1] and entry word 34
    // in words[35]. Floats are already stored as their bits, so a plain integer copy preserves
    // them.
    for (int i = 0; i < VESO_LOG_CPR_REPORT_WORDS; i++)
        words[1 + i] = a->words[i];
    return buildLogFixedMessage(agent, VESO_LOG_SUBPROTOCOL_SIME, VESO_LOG_SIME_CPRREPORT, mode, a->core, buffer,
                                size, words, 1 + VESO_LOG_CPR_REPORT_WORDS);
}

// The literal is the command code and has to agree with the one noted beside the declaration in
// the header.
int m_g_log_sime_chestcomp(veso_protocol_agent* agent, int* mode, log_sime_uldetect_arg* a, char* buffer, int* size)
{
    return _m_g_log_sime_unilateraldetect(agent, mode, a, buffer, size, 0x03);
}

int m_g_log_sime_spo2probe(veso_protocol_agent* agent, int* mode, log_sime_uldetect_arg* a, char* buffer, int* size)
{
    return _m_g_log_sime_unilateraldetect(agent, mode, a, buffer, size, 0x04);
}

int m_g_log_sime_connection(veso_protocol_agent* agent, int* mode, log_sime_uldetect_arg* a, char* buffer, int* size)
{
    return _m_g_log_sime_unilateraldetect(agent, mode, a, buffer, size, 0x0A);
}

int m_g_log_sime_defibcalib(veso_protocol_agent* agent, int* mode, log_sime_uldetect_arg* a, char* buffer, int* size)
{
    return _m_g_log_sime_unilateraldetect(agent, mode, a, buffer, size, 0x0B);
}

int m_g_log_sime_ventilation(veso_protocol_agent* agent, int* mode, log_sime_uldetect_arg* a, char* buffer, int* size)
{
    return _m_g_log_sime_unilateraldetect(agent, mode, a, buffer, size, 0x0C);
}

int m_g_log_sime_intubation(veso_protocol_agent* agent, int* mode, log_sime_uldetect_arg* a, char* buffer, int* size)
{
    return _m_g_log_sime_unilateraldetect(agent, mode, a, buffer, size, 0x0D);
}

// 0x1B lies between generic-event codes 0x1A and 0x1C yet carries one value, so the payload shape
// cannot be worked out from a range of codes.
int m_g_log_sime_shuttingdown(veso_protocol_agent* agent, int* mode, log_sime_uldetect_arg* a, char* buffer, int* size)
{
    return _m_g_log_sime_unilateraldetect(agent, mode, a, buffer, size, 0x1B);
}

// The four events with codes 0x06 to 0x09 share the two-value form, first and second following the
// count in that order.
int m_g_log_sime_chesttube(veso_protocol_agent* agent, int* mode, log_sime_mldetect_arg* a, char* buffer, int* size)
{
    return _m_g_log_sime_multilateraldetect(agent, mode, a, buffer, size, 0x06);
}

int m_g_log_sime_hemctrl(veso_protocol_agent* agent, int* mode, log_sime_mldetect_arg* a, char* buffer, int* size)
{
    return _m_g_log_sime_multilateraldetect(agent, mode, a, buffer, size, 0x07);
}

int m_g_log_sime_cuffpress(veso_protocol_agent* agent, int* mode, log_sime_mldetect_arg* a, char* buffer, int* size)
{
    return _m_g_log_sime_multilateraldetect(agent, mode, a, buffer, size, 0x08);
}

int m_g_log_sime_pulse(veso_protocol_agent* agent, int* mode, log_sime_mldetect_arg* a, char* buffer, int* size)
{
    return _m_g_log_sime_multilateraldetect(agent, mode, a, buffer, size, 0x09);
}

// The generic events take codes 0x0E to 0x1A without a gap, then 0x1C and 0x1E.
int m_g_log_sime_suprapubicpressure(veso_protocol_agent* agent, int* mode, LogSimeGenericEventArg* a,
                                    char* buffer, int* size)
{
    return _m_g_log_sime_genericevent(agent, mode, a, buffer, size, 0x0E);
}

int m_g_log_sime_zavanellimanoeuver(veso_protocol_agent* agent, int* mode, LogSimeGenericEventArg* a,
                                    char* buffer, int* size)
{
    return _m_g_log_sime_genericevent(agent, mode, a, buffer, size, 0x0F);
}

int m_g_log_sime_mcrobertmanoeuver(veso_protocol_agent* agent, int* mode, LogSimeGenericEventArg* a,
                                   char* buffer, int* size)
{
    return _m_g_log_sime_genericevent(agent, mode, a, buffer, size, 0x10);
}

int m_g_log_sime_shoulderrotationmanoeuver(veso_protocol_agent* agent, int* mode, LogSimeGenericEventArg* a,
                                           char* buffer, int* size)
{
    return _m_g_log_sime_genericevent(agent, mode, a, buffer, size, 0x11);
}

int m_g_log_sime_patientposition(veso_protocol_agent* agent, int* mode, LogSimeGenericEventArg* a,
                                 char* buffer, int* size)
{
    return _m_g_log_sime_genericevent(agent, mode, a, buffer, size, 0x12);
}

int m_g_log_sime_uterinecompression(veso_protocol_agent* agent, int* mode, LogSimeGenericEventArg* a,
                                    char* buffer, int* size)
{
    return _m_g_log_sime_genericevent(agent, mode, a, buffer, size, 0x13);
}

int m_g_log_sime_boggyutresolved(veso_protocol_agent* agent, int* mode, LogSimeGenericEventArg* a,
                                 char* buffer, int* size)
{
    return _m_g_log_sime_genericevent(agent, mode, a, buffer, size, 0x14);
}

int m_g_log_sime_tractionmanoeuver(veso_protocol_agent* agent, int* mode, LogSimeGenericEventArg* a,
                                   char* buffer, int* size)
{
    return _m_g_log_sime_genericevent(agent, mode, a, buffer, size, 0x15);
}

int m_g_log_sime_shoulderdystocia(veso_protocol_agent* agent, int* mode, LogSimeGenericEventArg* a,
                                  char* buffer, int* size)
{
    return _m_g_log_sime_genericevent(agent, mode, a, buffer, size, 0x16);
}

int m_g_log_sime_arrestedlabor(veso_protocol_agent* agent, int* mode, LogSimeGenericEventArg* a,
                               char* buffer, int* size)
{
    return _m_g_log_sime_genericevent(agent, mode, a, buffer, size, 0x17);
}

int m_g_log_sime_babyreleased(veso_protocol_agent* agent, int* mode, LogSimeGenericEventArg* a, char* buffer, int* size)
{
    return _m_g_log_sime_genericevent(agent, mode, a, buffer, size, 0x18);
}

int m_g_log_sime_extractpostarmmanoeuver(veso_protocol_agent* agent, int* mode, LogSimeGenericEventArg* a,
                                         char* buffer, int* size)
{
    return _m_g_log_sime_genericevent(agent, mode, a, buffer, size, 0x19);
}

int m_g_log_sime_babymanualrelease(veso_protocol_agent* agent, int* mode, LogSimeGenericEventArg* a,
                                   char* buffer, int* size)
{
    return _m_g_log_sime_genericevent(agent, mode, a, buffer, size, 0x1A);
}

int m_g_log_sime_cprsession(veso_protocol_agent* agent, int* mode, LogSimeGenericEventArg* a, char* buffer, int* size)
{
    return _m_g_log_sime_genericevent(agent, mode, a, buffer, size, 0x1C);
}

// 0x1E is the highest code used here. Together the builders cover 0x01 to 0x1E once each, which is
// 30 commands.
int m_g_log_sime_vadalarm(veso_protocol_agent* agent, int* mode, LogSimeGenericEventArg* a, char* buffer, int* size)
{
    return _m_g_log_sime_genericevent(agent, mode, a, buffer, size, 0x1E);
}

} // namespace com_zir::logengine
