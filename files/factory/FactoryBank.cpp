#include "FactoryBank.h"

#include "VeskBankData.h"

juce::String FactoryBank::getXml()
{
    // Generated at build time from resources/bank/ (tools/bank/vesk-bankgen.cpp).
    return juce::String::fromUTF8 (VeskBankData::factorybank_xml, VeskBankData::factorybank_xmlSize);
}
