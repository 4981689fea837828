// Traditional Chinese texts of the calendar pop-up, for pages written in Big5.
//
// Every character beyond ASCII is written as a \u escape, so the file reads the same whether the
// browser decodes it as Big5 (the page's code page), UTF-8 or anything else: the names reach the
// page as characters, not as bytes of one code page.
"use strict";

Calendar.lang = {
  // January to December, Sunday to Saturday
  months: ["\u4e00\u6708", "\u4e8c\u6708", "\u4e09\u6708", "\u56db\u6708", "\u4e94\u6708", "\u516d\u6708", "\u4e03\u6708", "\u516b\u6708", "\u4e5d\u6708", "\u5341\u6708", "\u5341\u4e00\u6708", "\u5341\u4e8c\u6708"],
  shortMonths: ["\u4e00\u6708", "\u4e8c\u6708", "\u4e09\u6708", "\u56db\u6708", "\u4e94\u6708", "\u516d\u6708", "\u4e03\u6708", "\u516b\u6708", "\u4e5d\u6708", "\u5341\u6708", "\u5341\u4e00\u6708", "\u5341\u4e8c\u6708"],
  days: ["\u661f\u671f\u65e5", "\u661f\u671f\u4e00", "\u661f\u671f\u4e8c", "\u661f\u671f\u4e09", "\u661f\u671f\u56db", "\u661f\u671f\u4e94", "\u661f\u671f\u516d"],
  shortDays: ["\u65e5", "\u4e00", "\u4e8c", "\u4e09", "\u56db", "\u4e94", "\u516d"],
  firstDay: 0,
  title: "%Y\u5e74 %B",
  dayTitle: "%Y\u5e74%m\u6708%d\u65e5 %A",
  texts: {
    choose: "\u9078\u64c7\u65e5\u671f",
    prevYear: "\u4e0a\u4e00\u5e74 (Shift+Page Up)",
    prevMonth: "\u4e0a\u500b\u6708 (Page Up)",
    nextMonth: "\u4e0b\u500b\u6708 (Page Down)",
    nextYear: "\u4e0b\u4e00\u5e74 (Shift+Page Down)",
    today: "\u4eca\u5929",
    close: "\u95dc\u9589",
  },
};
