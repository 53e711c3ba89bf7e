/* Puts the program image first in picx's .data section, ahead of what the C
   library's start-up files put there; everything else that the default script
   sends to .data follows in the usual order. */
SECTIONS
{
  .data :
  {
    KEEP(*(.data.picx_program_image))
    *(.data .data.* .gnu.linkonce.d.*)
    SORT(CONSTRUCTORS)
  }
}
INSERT BEFORE .data;
