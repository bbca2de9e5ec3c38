/*
 * Remembers folders by device and inode: enter says true only the first time.
 */
#include "FolderVisits.h"

bool FolderVisits::enter (dev_t device, ino_t inode)
{
    return entered.insert ({ device, inode }).second;
}
