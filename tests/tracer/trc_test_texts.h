// Event database texts shared by the tracer tests.
#pragma once

namespace trc_test
{

// The columns of the events text with every chooser and two field groups.
inline const char kEventsHeader[] =
    "EventNum,EventName,EventDescription,Mode,EnableBitAddr,EnableBitOffset,CR-CF_Name,CR-CF_Addr,CR-CF_"
    "Offset,"
    "CR-CF_Len,CR-CF_Val,CF_Name,CF_Offset,CF_Len,CF_Val,ESN_Offset,ESN_Len,ESN_Val,FieldName,Offset,Len,"
    "EnumType,"
    "FieldName,Offset,Len,EnumType\n";

}  // namespace trc_test
